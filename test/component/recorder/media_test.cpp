// SPDX-License-Identifier: Apache-2.0
//
// What sources are made of: multipart answers of odd cameras, secrets in texts, parameter sets, clocks, back-off.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "standalone/base/clock.h"
#include "standalone/media/annexb.h"
#include "standalone/media/frame_assembler.h"
#include "standalone/media/jpeg.h"
#include "standalone/media/multipart_reader.h"
#include "standalone/media/pace.h"
#include "standalone/media/probe.h"
#include "standalone/media/source_url.h"
#include "standalone/media/still.h"
#include "standalone/pattern/pattern_source.h"
#include "standalone/recorder/backoff.h"
#include "standalone/recorder/stream_rings.h"
#include "standalone/ring/inventory.h"
#include "test/support/camera/mjpeg_camera.h"

namespace lookhaven::test {

namespace {

using namespace media;

std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}
std::string Text(std::span<const std::uint8_t> bytes) {
    return {bytes.begin(), bytes.end()};
}

// Reads parts until an error, giving the answer a few bytes at a time.
std::vector<std::string> Parts(const std::string& boundary, const std::string& answer, std::size_t step,
                               std::string& end) {
    std::size_t at = 0;
    MultipartReader reader(boundary, 8, [&](std::span<std::uint8_t> buffer) {
        const std::size_t size = std::min({step, buffer.size(), answer.size() - at});
        if (size == 0) {
            throw SourceError("end");
        }
        std::memcpy(buffer.data(), answer.data() + at, size);
        at += size;
        return size;
    });
    std::vector<std::string> parts;
    try {
        for (;;) {
            parts.push_back(Text(reader.Next()));
        }
    } catch (const SourceError& error) {
        end = error.what();
    }
    return parts;
}

TEST(MultipartReader, TakesAnswersOfOddCameras) {
    struct Row {
        const char* name;
        const char* boundary;
        std::string answer;
        std::vector<std::string> parts;
        const char* end;
    };
    const Row rows[] = {
        {"usual",
         "b",
         "--b\r\nContent-Length: 3\r\n\r\nabc\r\n--b\r\ncontent-length:2\r\n\r\nde\r\n",
         {"abc", "de"},
         "end"},
        {"no blank line after the part",
         "b",
         "--b\nContent-Length: 3\n\nabc--b\nContent-Length: 1\n\nx",
         {"abc", "x"},
         "end"},
        {"dashes in the boundary's name", "--b", "--b\r\nContent-Length: 1\r\n\r\na\r\n", {"a"}, "end"},
        {"dashes in the boundary's name and before it",
         "--b",
         "----b\r\nContent-Length: 1\r\n\r\na\r\n----b\r\nX: y\r\n\r\nde\r\n--b\r\n----b\r\n",
         {"a", "de\r\n--b"},
         "end"},
        {"blank lines before the head", "b", "--b\r\n\r\n\r\nContent-Length: 4\r\n\r\n\r\na\n", {"\r\na\n"}, "end"},
        {"preamble", "b", "hello\r\n\r\n--b\r\nContent-Length: 1\r\n\r\na\r\n", {"a"}, "end"},
        {"no lengths",
         "b",
         "--b\r\nX: y\r\n\r\nabc\r\n--b\r\nX: y\r\n\r\n\r\n\r\n--b\r\n\r\n\xff\n--b\r\n",
         {"abc", "\r\n", "\xff"},
         "end"},
        {"boundary inside a sized part",
         "b",
         "--b\r\nContent-Length: 5\r\n\r\n\r\n--b\r\n--b\r\nContent-Length: 1\r\n\r\nz\r\n",
         {"\r\n--b", "z"},
         "end"},
        {"too large, sized",
         "b",
         "--b\r\nContent-Length: 9\r\n\r\n123456789\r\n--b\r\nContent-Length: 1\r\n\r\na",
         {"a"},
         "end"},
        {"too large, without length",
         "b",
         "--b\r\nX: y\r\n\r\n" + std::string(50, 'x') + "\r\n--b\r\nX: y\r\n\r\na\r\n--b\r\n",
         {"a"},
         "end"},
        {"length of nonsense", "b", "--b\r\nContent-Length: -7\r\n\r\nab\r\n--b\r\n", {"ab"}, "end"},
        {"the end", "b", "--b\r\nContent-Length: 1\r\n\r\na\r\n--b--\r\n", {"a"}, "ended"},
        {"cut short", "b", "--b\r\nContent-Length: 5\r\n\r\nab", {}, "end"},
        {"no multipart", "b", std::string(100, '\n'), {}, "no multipart"},
        {"endless line", "b", std::string(5000, 'x'), {}, "overlong"},
        {"endless head",
         "b",
         "--b\r\n" +
             [] {
                 std::string s;
                 for (int i = 0; i < 70; ++i) {
                     s += "x: y\r\n";
                 }
                 return s;
             }(),
         {},
         "without an end"},
    };
    for (const Row& row : rows) {
        for (const std::size_t step : {1, 7, 10000}) {
            std::string end;
            EXPECT_EQ(Parts(row.boundary, row.answer, step, end), row.parts) << row.name << ", step " << step;
            EXPECT_THAT(end, testing::HasSubstr(row.end)) << row.name << ", step " << step;
        }
    }
}

TEST(MultipartReader, FindsTheBoundary) {
    const std::pair<const char*, const char*> rows[] = {
        {"multipart/x-mixed-replace; boundary=frame", "frame"},
        {"Multipart/Mixed;Boundary=\"a b\"; x=y", "a b"},
        {"multipart/x-mixed-replace;boundary=--myboundary; charset=x", "--myboundary"},
        {"image/jpeg; boundary=x", ""},
        {"multipart/mixed", ""},
        {"boundary=x", ""},
        {"", ""},
    };
    for (const auto& [type, boundary] : rows) {
        EXPECT_EQ(BoundaryOf(type), boundary) << type;
    }
}

TEST(SourceUrl, KeepsSecretsOutOfTexts) {
    const std::pair<const char*, const char*> rows[] = {
        {"no url", "no url"},
        {"rtsp://cam/live", "rtsp://cam/live"},
        {"open rtsp://admin:pw@cam/live failed", "open rtsp://…@cam/live failed"},
        {"http://a:p@ss@cam/x?pwd=1 and http://b:q@c", "http://…@cam/x?… and http://…@c"},
        {"http://a:p/w?d@cam/", "http://…@cam/"},
        {"http://cam/?user=a&pwd=b", "http://cam/?…"},
    };
    for (const auto& [text, redacted] : rows) {
        EXPECT_EQ(RedactSecrets(text), redacted);
    }
    EXPECT_EQ(WithCredentials("rtsp://cam/", {"a:b", "p@s/s?#% ü"}), "rtsp://a%3Ab:p%40s%2Fs%3F%23%25%20%C3%BC@cam/");
    EXPECT_EQ(WithCredentials("rtsp://cam/", {}), "rtsp://cam/");
    EXPECT_THROW(WithCredentials("rtsp://cam/", {"a", std::string(200, 'x')}), SourceError);
}

TEST(ParameterSets, StandBeforeEveryKeyFrame) {
    const std::string sps("\0\0\0\1\x67s", 6), pps("\0\0\0\1\x68p", 6), idr("\0\0\0\1\x65i", 6),
        aud("\0\0\1\x09\x10", 5);
    const std::string new_sps("\0\0\1\x67t", 5), vps265("\0\0\0\1\x40v", 6), sps265("\0\0\0\1\x42s", 6),
        pps265("\0\0\0\1\x44p", 6), idr265("\0\0\0\1\x26i", 6);
    ParameterSets h264(Codec::kH264, Bytes(sps + pps));
    EXPECT_EQ(Text(h264.Complete(Bytes(idr))), sps + pps + idr);
    EXPECT_EQ(Text(h264.Complete(Bytes(aud + new_sps + pps + idr))), aud + new_sps + pps + idr);
    EXPECT_EQ(Text(h264.Complete(Bytes(aud + idr))), std::string("\0", 1) + new_sps + pps + aud + idr)
        << "the new ones";
    EXPECT_EQ(Text(h264.Complete(Bytes(sps + idr))), std::string("\0", 1) + new_sps + pps + sps + idr) << "half a set";
    ParameterSets h265(Codec::kH265, {});
    EXPECT_EQ(Text(h265.Complete(Bytes(idr265))), idr265);
    h265.Complete(Bytes(vps265 + sps265 + pps265 + idr265));
    EXPECT_EQ(Text(h265.Complete(Bytes(idr265))), vps265 + sps265 + pps265 + idr265);
}

TEST(FrameAssembler, PutsPiecesTogether) {
    // The rows are pieces of one stream of H.264 in their order, with their times.
    const std::string sets("\0\0\1\x67s\0\0\1\x68p", 10), idr("\0\0\1\x65\x88", 5), idr_2("\0\0\1\x65\x01", 5);
    const std::string picture("\0\0\0\1\x41\x9a", 6), picture_2("\0\0\1\x41\x01", 5), rest("\x9a\0\0\1\x41\xff", 6);
    struct Row {
        const char* name;
        std::string piece;
        std::int64_t time_us;
        std::string whole;
    };
    const Row rows[] = {
        {"sets", sets, 100, ""},
        {"first slice", idr, 100, ""},
        {"sets again between the slices", sets, 100, ""},
        {"second slice", idr_2, 100, ""},
        {"next picture", picture, 140, sets + idr + sets + idr_2},
        {"fragment that looks like a start", rest, 140, ""},
        {"second slice, clock corrected", picture_2, 155, ""},
        {"two pictures of one time", picture, 140, ""},
        {"next picture", picture, 180, picture + rest + picture_2 + picture},
        {"too large", std::string(kMaxFrameBytes, 'x'), 180, ""},
        {"next picture", idr, 220, ""},
        {"next picture", idr, 260, idr},
    };
    FrameAssembler assembler(Codec::kH264);
    for (const Row& row : rows) {
        const auto frame = assembler.Add(Bytes(row.piece), row.time_us);
        EXPECT_TRUE((frame ? Text(frame->data) : "") == row.whole) << row.name;
    }
}

TEST(JpegSize, ReadsHeadersOfAnyKind) {
    const auto size_of = [](const std::string& bytes) {
        const std::optional<PictureSize> size = JpegSize(Bytes(bytes));
        return size ? std::to_string(size->width) + "x" + std::to_string(size->height) : "none";
    };
    const std::string frame = MjpegCamera::Frame(1);
    EXPECT_EQ(size_of(frame), "64x48");
    for (std::size_t length = 0; length < frame.size(); length += 13) {
        EXPECT_THAT(size_of(frame.substr(0, length)), testing::AnyOf("none", "64x48"));
    }
    EXPECT_EQ(size_of("\xff\xd8\xff\xff\xc2" + std::string("\0\x11\x08\0\x10\0\x20", 7)), "32x16")
        << "fill bytes, progressive";
    EXPECT_EQ(size_of(std::string("\xff\xd8\xff\xe0\0\0\xff\xe0\0\0\0\0\0\0", 14)), "none") << "lengths of nothing";
    EXPECT_EQ(size_of("GIF89a and more"), "none");
    const std::pair<std::string, const char*> bounds[] = {
        {std::string("\x20\0\x20\0", 4), "8192x8192"}, {std::string("\x20\1\0\1", 4), "none"},
        {std::string("\0\1\x20\1", 4), "none"},        {std::string("\0\0\0\1", 4), "none"},
        {std::string("\0\1\0\0", 4), "none"},          {"\xff\xff\xff\xff", "none"}};
    for (const auto& [size, expected] : bounds) {
        EXPECT_EQ(size_of("\xff\xd8\xff\xc0" + std::string("\0\x11\x08", 3) + size), expected);
    }
}

TEST(Timeline, FollowsTheSourceAndSurvivesItsJumps) {
    Timeline timeline;
    const std::int64_t rows[][3] = {
        // source, arrival, expected
        {5'000'000, 100'000'000, 100'000'000},
        {5'040'000, 100'090'000, 100'040'000},  // late on the way
        {5'020'000, 100'095'000, 100'020'000},  // sound beside it
        {95'000'000'000, 100'200'000, 100'200'000},
        {95'000'040'000, 100'240'000, 100'240'000},
        {0, 100'300'000, 100'300'000},
    };
    for (const auto& [source, arrival, expected] : rows) {
        EXPECT_EQ(timeline.Map(source, arrival), expected) << source;
    }
}

TEST(Backoff, GrowsToItsCapAndBeginsAnewAfterStableFlow) {
    using recorder::Backoff;
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        Backoff backoff(seed);
        std::int64_t now_us = 0;
        std::chrono::milliseconds longest = Backoff::kFirst;
        for (int failure = 0; failure < 12; ++failure) {
            // None, one, or two with nine seconds between them.
            for (int picture = 0; picture < failure % 3; ++picture) {
                backoff.NotePicture(now_us += 9'000'000);
            }
            const auto wait = backoff.AfterFailure();
            EXPECT_LE(wait, longest);
            EXPECT_GE(wait, longest / 2);
            longest = std::min<std::chrono::milliseconds>(longest * 2, std::chrono::seconds(30));
        }
        backoff.NotePicture(now_us);
        backoff.NotePicture(now_us + std::chrono::microseconds(Backoff::kStable).count());
        EXPECT_LE(backoff.AfterFailure(), Backoff::kFirst);
    }
}

TEST(StreamRings, FitTheSizeOfTheLatestFormat) {
    std::string home = (std::filesystem::temp_directory_path() / "lookhaven-rings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    base::Installation::CreateFolders(home);
    const base::Installation installation(home);
    {
        recorder::StreamRings rings(installation, {1, 0});
        const auto size_after = [&](int width, int height) {
            const StreamFormat format{Codec::kMjpeg, width, height, 0, 0, {}};
            const std::vector<std::uint8_t> frame(1000);
            rings.Write({Medium::kVideo, frame, base::MonotonicMicros(), true, &format}, std::nullopt);
            const std::vector<ring::SegmentState> segments = ring::ListSegments(installation);
            return segments.size() == 1 ? segments[0].size_bytes : 0;
        };
        const std::uint64_t small = size_after(160, 120);
        EXPECT_GT(size_after(1280, 720), 4 * small) << "within a run";
        rings.EndRun();
        EXPECT_EQ(size_after(160, 120), small) << "from run to run";
    }
    std::filesystem::remove_all(home);
}

TEST(Probe, TellsWhatASourceSends) {
    const ProbeResult result =
        ProbeSource(pattern::AllSourceKinds(), "test:h264?size=320x240&fps=10&audio=aac", {}, std::chrono::seconds(5));
    EXPECT_EQ(result.video.codec, Codec::kH264);
    EXPECT_EQ(result.video.width, 320);
    EXPECT_NEAR(result.frames_per_second, 10, 0.5);
    ASSERT_TRUE(result.audio);
    EXPECT_EQ(result.audio->codec, Codec::kAac);
    MjpegCamera camera("viewer:se/cr@t");
    EXPECT_EQ(ProbeSource(pattern::AllSourceKinds(), camera.Url(), {"viewer", "se/cr@t"}, std::chrono::seconds(5))
                  .video.height,
              48);
    EXPECT_THROW(ProbeSource(pattern::AllSourceKinds(), camera.Url(), {"viewer", "wrong"}, std::chrono::seconds(5)),
                 SourceError);
}

TEST(Probe, LeavesOutSoundWhoseNameDoesNotTellItsForm) {
    struct Row {
        const char* sound;
        std::optional<Codec> codec;
    };
    const std::string path =
        std::filesystem::temp_directory_path() / ("lookhaven-" + std::to_string(getpid()) + ".mkv");
    for (const Row& row : {Row{"pcm_mulaw -ar 8000 -ac 1", Codec::kPcmMulaw}, Row{"pcm_mulaw -ar 16000 -ac 1", {}},
                           Row{"pcm_alaw -ar 8000 -ac 2", {}}, Row{"flac -ar 8000", {}}}) {
        SCOPED_TRACE(row.sound);
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=2 -f lavfi -i sine=d=2 -c:v libx264 -c:a ";
        ASSERT_EQ(std::system((command + row.sound + " " + path).c_str()), 0);
        const ProbeResult result = ProbeSource(pattern::AllSourceKinds(), "file:" + path, {}, std::chrono::seconds(5));
        EXPECT_EQ(result.video.codec, Codec::kH264);
        EXPECT_EQ(result.audio ? std::optional(result.audio->codec) : std::nullopt, row.codec);
    }
    std::filesystem::remove(path);
}

TEST(Still, RefusesWhatIsNoPicture) {
    const std::vector<std::uint8_t> noise(1000, 0xa5);
    const std::vector<std::uint8_t> sets_only{0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x0a, 0, 0, 0, 1, 0x68, 0xce};
    for (const Codec codec : {Codec::kH264, Codec::kH265}) {
        EXPECT_THROW(JpegOfKeyFrame(codec, noise), SourceError);
        EXPECT_THROW(JpegOfKeyFrame(codec, sets_only), SourceError);
    }
}

TEST(Source, LeavesAnyWaitAtAStopRequest) {
    MjpegCamera camera;
    camera.SetMood(MjpegCamera::Mood::kStall);
    for (const std::string& url : {camera.Url(), std::string("test:mjpeg?fps=1&size=160x120")}) {
        std::stop_source stop;
        const std::unique_ptr<Source> source = OpenSource(pattern::AllSourceKinds(), url, {}, stop.get_token());
        std::jthread stopper([&] { stop.request_stop(); });
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_THROW(
            for (;;) { source->Next(); }, SourceError);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(1500)) << url;
    }
}

}  // namespace

}  // namespace lookhaven::test
