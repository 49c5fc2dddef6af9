// SPDX-License-Identifier: Apache-2.0
//
// The last errors of log files: which lines are errors, in what order, without secrets; and files that are none.
#include "standalone/doctor/error_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "test/support/folder.h"

namespace lookhaven::doctor {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

constexpr std::int64_t kMoment = 1'772'352'930'123;  // 2026-03-01T08:15:30.123Z

std::string Error(int second, const std::string& text) {
    return "2026-03-01T08:15:" + std::to_string(10 + second) + ".000Z recorder[7] error: " + text + '\n';
}

class ErrorLog : public testing::Test {
  protected:
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name) << text;
        // The later one is the newer one, whatever the clock of the file system.
        const auto time =
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1) + std::chrono::seconds(++written_);
        std::filesystem::last_write_time(folder_ / name, time);
    }
    std::vector<std::string> Texts(std::size_t limit = 200) const {
        std::vector<std::string> texts;
        for (const LoggedError& error : ReadLastErrors(folder_, limit).newest_first) {
            texts.push_back(error.text);
        }
        return texts;
    }
    test::TemporaryFolder folder_;
    int written_ = 0;
};

TEST(ErrorsIn, TakesLinesAtLevelErrorAndNothingOfAnAddressThatIsSecret) {
    const struct {
        std::string line, text;  // without a text: none
    } rows[] = {
        {"2026-03-01T08:15:30.123Z recorder[812] error: the disk fails", "the disk fails"},
        {"2026-03-01T08:15:30.123Z recorder[812] warning: error: x", ""},
        {"2026-03-01T08:15:30.123Z recorder[812] info: x [1] error: y", ""},
        {"2026-03-01T08:15:30.123Z rtsp://a:secret@cam[812] error: x", ""},
        {"2026-03-01T08:15:30.123Z recorder[] error: x", ""},
        {"2026-03-01T08:15:30.123Z recorder[812", ""},
        {"2026-03-01T08:15:30.123Z ", ""},
        {"2026-03-01T08:15:30", ""},
        {"2026-03-01T08:15:30.123Z \"x recorder[1] error: \" from \"192.0.2.7\": wrong", ""},
        {"192.0.2.7 2026-03-01T08:15:30.123Z recorder[812] error: x", ""},
        {"2026-03-01T08:15:30.123Z recorder[812] error: cannot open rtsp://root:s3cret@192.0.2.1/a?pwd=s3cret now",
         "cannot open rtsp://…@192.0.2.1/a?… now"},
        {"2026-03-01T08:15:30.123Z recorder[812] error: a\x1b[2Jb\xff\xc2\x85"
         "c",
         "a [2Jb\xef\xbf\xbd c"},
        {"2026/03/01 08:15:30 [error] 12#12: *3 upstream, request: \"GET /webapi?pw=s3cret HTTP/1.1\"",
         "12#12: *3 upstream, request: \"GET /webapi? HTTP/1.1\""},
        {"2026/03/01 08:15:30 [emerg] 12#12: bind() failed", "12#12: bind() failed"},
        {"2026/03/01 08:15:30 [warn] 12#12: x", ""},
    };
    for (const auto& row : rows) {
        const std::vector<LoggedError> errors = ErrorsIn(row.line);
        ASSERT_EQ(errors.size(), row.text.empty() ? 0U : 1U) << row.line;
        if (!errors.empty()) {
            EXPECT_EQ(errors[0].text, row.text);
        }
    }
    const LoggedError first = ErrorsIn(rows[0].line + "\n").at(0);
    EXPECT_EQ(first.time_ms, kMoment);
    EXPECT_EQ(first.process, "recorder");
    EXPECT_THAT(ErrorsIn(Error(0, std::string(5'000, 'x'))).at(0).text, EndsWith("xx…"));
    EXPECT_LE(ErrorsIn(Error(0, std::string(5'000, 'x'))).at(0).text.size(), kMaxTextBytes);
}

TEST_F(ErrorLog, TheNewestOfAllFilesComeFirst) {
    EXPECT_FALSE(ReadLastErrors(folder_, 9).has_files);
    EXPECT_FALSE(ReadLastErrors(folder_ / "nowhere", 9).has_files);
    Write("webapi.log", Error(1, "b") + Error(4, "e"));
    Write("recorder.log", Error(3, "d") + Error(3, "d again"));
    Write("recorder.log.1", Error(0, "a") + Error(2, "c"));
    Write("notes.txt", Error(5, "no log"));
    EXPECT_THAT(Texts(), ElementsAre("e", "d again", "d", "c", "b", "a"));
    EXPECT_THAT(Texts(2), ElementsAre("e", "d again"));
    EXPECT_TRUE(ReadLastErrors(folder_, 9).has_files);
}

TEST_F(ErrorLog, LinksPipesAndWhatIsHugeOrBinaryDoNoHarm) {
    const test::TemporaryFolder other;
    std::ofstream(other / "secret.log") << Error(1, "of somebody else");
    std::filesystem::create_symlink(other / "secret.log", folder_ / "link.log");
    std::filesystem::create_hard_link(other / "secret.log", folder_ / "hard.log");
    std::filesystem::create_directory(folder_ / "folder.log");
    ASSERT_EQ(::mkfifo((folder_ / "pipe.log").c_str(), 0600), 0);
    EXPECT_FALSE(ReadLastErrors(folder_, 9).has_files);

    Write("binary.log", std::string(400'000, '\0') + std::string(400'000, '\xff'));
    EXPECT_THAT(Texts(), IsEmpty());
    Write("huge.log", Error(1, "too far back") + std::string(kMaxFileBytes, 'x') + "\n" + Error(2, "near the end"));
    ASSERT_EQ(::truncate((folder_ / "binary.log").c_str(), std::int64_t{1} << 40), 0);
    EXPECT_THAT(Texts(), ElementsAre("near the end"));
    for (std::size_t i = 0; i < kMaxFiles; ++i) {
        Write("more" + std::to_string(i) + ".log", "");
    }
    EXPECT_THAT(Texts(), IsEmpty()) << "those that were written last alone";
}

}  // namespace
}  // namespace lookhaven::doctor
