// SPDX-License-Identifier: Apache-2.0
//
// VEXO.System: what managers are told of the installation's parts and what to do, and its settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "standalone/base/clock.h"
#include "standalone/base/file.h"
#include "standalone/control/common_config.h"
#include "standalone/store/mounts.h"
#include "standalone/store/servers.h"
#include "test/support/host/host_under_test.h"

namespace lookhaven::api {

using host::Answer;
using host::HostUnderTest;

namespace {

using testing::HasSubstr;

class SystemApi : public testing::Test {
  protected:
    Answer Ask(const std::string& method, const std::string& body = "{}") const {
        return host_.Ask("api=VEXO.System&version=1&method=" + method, admin_, {{"CONTENT_TYPE", "application/json"}},
                         body);
    }
    Json::Value Status() const {
        const Answer answer = Ask("Status");
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body.find(secret_), answer.body.npos);
        return answer.Json()["data"];
    }
    static Json::Value CheckOf(const Json::Value& status, const std::string& name) {
        for (const Json::Value& check : status["check"]) {
            if (check["name"] == name) {
                return check;
            }
        }
        return {};
    }
    static std::string Shell(const std::string& command) {
        FILE* output = ::popen(command.c_str(), "r");
        std::string text(512, '\0');
        text.resize(std::fread(text.data(), 1, text.size(), output));
        EXPECT_EQ(::pclose(output), 0) << command;
        return text;
    }

    HostUnderTest host_;
    std::string admin_ = host_.LogIn().secret;
    const std::string secret_ = std::string(64, 'a');
};

TEST_F(SystemApi, ManagersAreToldOfEachPartAndWhatToDo) {
    store::Store store = store::Store::Open(host_.Home().StoreUrl());
    const Json::Value before = Status();
    EXPECT_EQ(CheckOf(before, "mounts")["ok"], false);
    EXPECT_EQ(CheckOf(before, "mounts")["finding"][0]["remedy"], "lookhaven init");
    EXPECT_EQ(CheckOf(before, "web API")["ok"], true);
    EXPECT_EQ(CheckOf(before, "store")["ok"], true) << CheckOf(before, "store");
    EXPECT_EQ(CheckOf(before, "paired hosts")["ok"], true);
    for (const Json::Value& check : before["check"]) {
        EXPECT_TRUE(check["unchecked"].isNull()) << check;
    }
    EXPECT_EQ(before["store"]["engine"], "sqlite");
    EXPECT_TRUE(before["certificate"].isNull());
    EXPECT_EQ(before["process"][0]["state"], "stopped");
    EXPECT_EQ(before["process"][1]["name"], "webapi");
    EXPECT_NEAR(static_cast<double>(before["process"][1]["since"].asInt64()), static_cast<double>(base::WallSeconds()),
                120);

    const std::string tls = host_.Home().TlsFolder().string();
    Shell("mkdir -p " + tls +
          " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 90"
          " -subj '/O=Ünder Test/CN=nvr' -utf8 -keyout " +
          tls + "/key.pem -out " + tls + "/certificate.pem 2>/dev/null");
    store::RecordingServer annex{.name = "Annex", .address = "127.0.0.1", .port = 1};
    annex.certificate = base::ReadFile(tls + "/certificate.pem");
    store::RecordingServers(store).Add(annex, secret_);
    control::CommonConfigKeeper(host_.Home()).Refresh(false);
    const Json::Value after = Status();
    EXPECT_EQ(after["process"][0]["state"], "running");
    EXPECT_NEAR(static_cast<double>(after["process"][0]["since"].asInt64()), static_cast<double>(base::WallSeconds()),
                120)
        << "this process stands for the recorder";
    const Json::Value certificate = after["certificate"];
    EXPECT_EQ(certificate["subject"], "CN=nvr,O=Ünder Test");
    EXPECT_TRUE(certificate["selfSigned"].asBool());
    EXPECT_THAT(Shell("openssl x509 -noout -fingerprint -sha256 -in " + tls + "/certificate.pem"),
                HasSubstr("=" + certificate["fingerprint"].asString() + "\n"));
    EXPECT_NEAR(static_cast<double>(certificate["end"].asInt64()),
                static_cast<double>(base::WallSeconds() + 90 * 86'400), 120);
    const std::string problem = CheckOf(after, "paired hosts")["finding"][0]["problem"].asString();
    EXPECT_THAT(problem, HasSubstr("Annex at 127.0.0.1 port 1 fails: "));
    EXPECT_THAT(problem, testing::Not(HasSubstr("cannot load")));
}

TEST_F(SystemApi, ASettingIsChangedOnceAndWithinItsBounds) {
    const Json::Value listed = Ask("Settings").Json()["data"]["setting"];
    const auto set = [&](const std::string& name, const std::string& value) {
        for (const Json::Value& setting : listed) {
            if (setting["name"] == name) {
                return Ask("SetSetting", R"({"name": ")" + name + R"(", "value": )" + value + R"(, "revision": )" +
                                             setting["revision"].asString() + "}");
            }
        }
        return Answer();
    };
    EXPECT_EQ(set("players_per_session", "17").status, 400);
    EXPECT_EQ(set("mount_folders", "\"/\"").status, 403);
    EXPECT_EQ(set("players_per_session", "7").Json()["data"]["setting"]["value"], 7);
    EXPECT_EQ(set("players_per_session", "8").Json()["error"]["data"]["value"], 7) << "stale";
    EXPECT_EQ(Ask("SetSetting", R"({"name": "cms", "value": true})").status, 400) << "no revision";
    EXPECT_EQ(Ask("SetSetting", R"({"name": "installation", "value": "x", "revision": 1})").status, 404);
    const Json::Value entries = Ask("Audit").Json()["data"]["entry"];
    EXPECT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]["object"], "players_per_session");
}

TEST_F(SystemApi, ACertificateIsReplacedByWhoGivesTheirPasswordAgain) {
    const std::string folder = host_.Home().Home().string();
    Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 90 -subj /CN=nvr -addext "
          "subjectAltName=DNS:nvr,IP:192.0.2.7 -keyout " +
          folder + "/own.key -out " + folder + "/own.pem 2>/dev/null");
    const std::string key = base::ReadFile(folder + "/own.key");
    Json::Value request;
    request["certificate"] = base::ReadFile(folder + "/own.pem");
    request["key"] = key;
    const auto ask = [&] { return Ask("SetCertificate", request.toStyledString()); };
    const Json::Value told = ask().Json()["data"]["confirm"];
    EXPECT_EQ(told["name"][0], "nvr");
    EXPECT_EQ(told["name"][1], "192.0.2.7");
    EXPECT_TRUE(Status()["certificate"].isNull()) << "nothing was changed";
    request["confirm"] = true;
    EXPECT_EQ(ask().status, 403);
    request["reauth"] = "wrong password";
    EXPECT_EQ(ask().status, 403);
    EXPECT_TRUE(Status()["certificate"].isNull());
    request["reauth"] = "right password";
    const Answer done = ask();
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(done.Json()["data"]["certificate"]["reloaded"], false) << "no web server runs";
    EXPECT_EQ(Status()["certificate"]["fingerprint"], told["fingerprint"]);
    const Json::Value entries = Ask("Audit").Json()["data"]["entry"];
    EXPECT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0]["after"]["fingerprint"], told["fingerprint"]);
    const std::string part = key.substr(key.find('\n') + 1, 40);
    EXPECT_EQ((done.body + entries.toStyledString()).find(part), std::string::npos) << "the key comes back";

    request["key"] = request["certificate"];
    EXPECT_EQ(ask().status, 400);
    request.removeMember("key");
    EXPECT_EQ(ask().status, 400);
    EXPECT_EQ(Ask("SetCertificate&key=x", request.toStyledString()).status, 400) << "addresses end up in logs";
}

TEST_F(SystemApi, TheLastErrorsAreToldWithoutThePasswordsOfAddresses) {
    const auto tail = [this](const char* body) { return Ask("LogTail", body).Json()["data"]; };
    std::ofstream(host_.Home().LogFolder() / "recorder.log")
        << "2099-03-01T08:15:30.123Z recorder[812] error: the clock is ahead\n"
        << "2026-03-01T08:15:30.123Z recorder[812] error: cannot open rtsp://root:s3cret@192.0.2.1/x\n"
        << "2026-03-01T08:15:31.123Z recorder[812] error: the disk fails\n";
    const Json::Value told = tail("{}");
    EXPECT_EQ(told["files"], true);
    EXPECT_TRUE(told["journal"].isBool());
    EXPECT_LE(told["entry"][0]["time"].asInt64(), base::WallSeconds()) << "no later than its file";
    EXPECT_EQ(told["entry"][1]["text"], "the disk fails");
    EXPECT_EQ(told["entry"][1]["process"], "recorder");
    EXPECT_EQ(told["entry"][1]["time"], 1'772'352'931);
    EXPECT_EQ(told["entry"][2]["text"], "cannot open rtsp://…@192.0.2.1/x");
    EXPECT_EQ(tail(R"({"limit": 1})")["entry"].size(), 1U);
    for (const char* body : {R"({"limit": 0})", R"({"limit": 201})", R"({"limit": "all"})"}) {
        EXPECT_EQ(Ask("LogTail", body).status, 400) << body;
    }
    admin_ = host_.LogIn("guest").secret;
    EXPECT_EQ(Ask("LogTail").status, 403);
}

TEST_F(SystemApi, LogThresholdsAreSetByTheirNamesOnce) {
    const Json::Value first = Ask("LogLevels").Json()["data"]["log"];
    EXPECT_EQ(first["others"], "error");
    const std::string revision = R"({"revision": )" + first["revision"].asString() + ", ";
    const struct {
        const char* body;
        int status;
    } rows[] = {
        {R"("others": "loud"})", 400},
        {R"("category": [{"name": "nothing", "level": "debug"}]})", 400},
        {R"("category": [{"name": "512", "level": "debug"}]})", 400},
        {R"("category": [{"name": "liveview"}]})", 400},
        {R"("category": "liveview"})", 400},
        {R"("others": "warning", "category": [{"name": "liveview", "level": "debug"}, {"name": "7", "level": "off"}]})",
         200},
        {R"("others": "debug"})", 409},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Ask("SetLogLevels", revision + row.body).status, row.status) << row.body;
    }
    const Json::Value log = Ask("LogLevels").Json()["data"]["log"];
    EXPECT_EQ(log["others"], "warning");
    EXPECT_EQ(log["category"][0]["name"], "7");
    EXPECT_EQ(log["category"][1]["level"], "debug");
    EXPECT_EQ(Ask("Audit").Json()["data"]["entry"][0]["action"], "log.set");
}

}  // namespace
}  // namespace lookhaven::api
