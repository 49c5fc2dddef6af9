// SPDX-License-Identifier: Apache-2.0
//
// Sources: secrets in texts, clocks that jump, and what a probe finds.
#include <cstdlib>

#include <gtest/gtest.h>

#include "standalone/media/pace.h"
#include "standalone/media/probe.h"
#include "standalone/media/source_url.h"
#include "test/support/camera/mjpeg_camera.h"
#include "test/support/footage/archive_folder.h"

namespace lookhaven::test {
namespace {

using namespace media;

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

TEST(Timeline, FollowsTheSourceAndSurvivesItsJumps) {
    Timeline timeline;
    const std::int64_t rows[][4] = {
        // source, arrival, expected, whether it is a key frame
        {5'000'000, 100'000'000, 100'000'000},
        {5'040'000, 100'090'000, 100'040'000},  // late on the way
        {5'020'000, 100'095'000, 100'020'000},  // sound beside it
        {95'000'000'000, 100'200'000, 100'200'000},
        {95'000'040'000, 100'240'000, 100'240'000},
        {0, 100'300'000, 100'300'000},
        {2'300'000, 101'400'000, 102'600'000},        // its clock has become fast …
        {2'400'000, 101'490'000, 101'490'000, true},  // … which a key frame puts right
        {2'300'000, 101'495'000, 101'390'000},
    };
    for (const auto& [source, arrival, expected, is_key] : rows) {
        EXPECT_EQ(timeline.Map(source, arrival, is_key != 0), expected) << source;
    }
}

TEST(Probe, FindsAPictureOnlyWithTheRightLogin) {
    MjpegCamera camera("viewer:se/cr@t");
    const auto probe = [&](const char* password) {
        return ProbeSource(CameraKinds(), camera.Url(), {{"viewer", password}});
    };
    EXPECT_EQ(probe("se/cr@t").video.height, 48);
    EXPECT_THROW(probe("wrong"), SourceError);
}

TEST(Probe, IgnoresSoundWhoseNameDoesNotDetermineItsForm) {
    struct Row {
        const char* sound;
        std::optional<Codec> codec;
    };
    const ArchiveFolder folder;
    const std::string path = folder / "a.mkv";
    for (const Row& row : {Row{"pcm_mulaw -ar 8000 -ac 1", Codec::kPcmMulaw}, Row{"pcm_mulaw -ar 16000 -ac 1", {}},
                           Row{"pcm_alaw -ar 8000 -ac 2", {}}, Row{"flac -ar 8000", {}}}) {
        SCOPED_TRACE(row.sound);
        const std::string command =
            "ffmpeg -v error -y -f lavfi -i testsrc=s=64x48:d=2 -f lavfi -i sine=d=2 -c:v libx264 -c:a ";
        ASSERT_EQ(std::system((command + row.sound + " " + path).c_str()), 0);
        const ProbeResult result = ProbeSource(CameraKinds(), "file:" + path, {});
        EXPECT_EQ(result.video.codec, Codec::kH264);
        EXPECT_EQ(result.audio ? std::optional(result.audio->codec) : std::nullopt, row.codec);
    }
}

}  // namespace
}  // namespace lookhaven::test
