// SPDX-License-Identifier: Apache-2.0
//
// Camera records: kept as given, refused when they break a rule, and every change noticed.
#include "standalone/store/cameras.h"
#include "standalone/store/settings.h"
#include "test/component/store/store_fixture.h"

namespace lookhaven::store {
namespace {

using testing::ElementsAre;

class CameraTest : public StoreTest {
  protected:
    Cameras cameras_{store_};
    Settings settings_{store_};
    const Camera gate_{.name = "Gate", .profiles = {{.number = 0, .source = "rtsp://192.0.2.1/a?x=1&y=a@b"}}};
};

TEST_P(CameraTest, RecordsComeBackAsTheyWerePut) {
    for (const std::string& name :
         {std::string("Entrance"), std::string("Zürich 門 📷"), std::string("'; drop table cameras; --"),
          std::string("\"<b>&amp;\\"), std::string("$1 :id % _"), std::string(255, 'n')}) {
        Camera camera{
            .name = name,
            .enabled = false,
            .video_type = base::Codec::kH265,
            .live_profile = 2,
            .ptz = true,
            .audio = true,
            .insecure = true,
            .profiles = {{0, "file:/tmp/a b'c.mkv", 1280, 720, 25}, {2, "https://[2001:db8::1]:8443/x", 0, 0, 0}},
            .max_age_s = 5'000'000'000};
        camera.id = cameras_.Add(camera);
        EXPECT_EQ(cameras_.Find(camera.id), camera);
        std::swap(camera.ptz, camera.enabled);
        camera.live_profile = 1;
        camera.profiles = {{1, "test:mjpeg", 0, 0, 0}};
        cameras_.Update(camera);
        EXPECT_EQ(cameras_.List().back(), camera) << "profiles that went are gone";
    }
    EXPECT_EQ(cameras_.List().size(), 6U);
    for (const int id : {0, -1, 7, 2147483647}) {
        EXPECT_FALSE(cameras_.Find(id)) << id;
    }
}

TEST_P(CameraTest, BrokenRecordsChangeNothing) {
    const std::int64_t before = settings_.Revision();
    const auto refused = [&](const char* what, const std::function<void(Camera&)>& spoil) {
        Camera camera = gate_;
        spoil(camera);
        EXPECT_THROW(cameras_.Add(camera), InvalidRecord) << what;
    };
    for (const std::string& name : {std::string(), std::string(256, 'n'), std::string("a\nb"), std::string("a\0b", 3),
                                    std::string("\xff"), std::string("\xed\xa0\x80"), std::string("\xc2\x85")}) {
        refused(name.c_str(), [&](Camera& camera) { camera.name = name; });
    }
    for (const char* source : {"", "rtsp://", "rtsp://user:secret@host/a", "http://user@host", "https://a@b:443?c",
                               "/dev/video0", "file:", ":a", "rtsp://host/a b", "rtsp://ho\\st", "RTSP://u:p@host"}) {
        refused(source, [&](Camera& camera) { camera.profiles[0].source = source; });
    }
    refused("long source", [](Camera& camera) { camera.profiles[0].source = "file:" + std::string(2048, 'x'); });
    refused("no profile", [](Camera& camera) { camera.profiles.clear(); });
    refused("live profile missing", [](Camera& camera) { camera.live_profile = 1; });
    refused("profile 3", [](Camera& camera) { camera.profiles[0].number = camera.live_profile = 3; });
    refused("profile -1", [](Camera& camera) { camera.profiles[0].number = camera.live_profile = -1; });
    refused("profile twice", [](Camera& camera) { camera.profiles.push_back(camera.profiles[0]); });
    refused("size", [](Camera& camera) { camera.profiles[0].width = 8193; });
    refused("height", [](Camera& camera) { camera.profiles[0].height = -1; });
    refused("rate", [](Camera& camera) { camera.profiles[0].fps = 121; });
    refused("age", [](Camera& camera) { camera.max_age_s = -1; });
    refused("codec", [](Camera& camera) { camera.video_type = static_cast<base::Codec>(2); });
    EXPECT_TRUE(cameras_.List().empty());
    EXPECT_EQ(settings_.Revision(), before);
}

TEST_P(CameraTest, EveryChangeIsNoticedAndNoFailedOne) {
    Camera camera = gate_;
    std::int64_t last = settings_.Revision();
    const auto raised = [&] { return settings_.Revision() - std::exchange(last, settings_.Revision()); };
    camera.id = cameras_.Add(camera);
    EXPECT_EQ(raised(), 1) << "add";
    cameras_.Update(camera);
    EXPECT_EQ(raised(), 1) << "update";
    cameras_.SetCredentials(camera.id, Credentials{"root", "secret"});
    EXPECT_EQ(raised(), 1) << "credentials";
    settings_.Set("a", "b");
    EXPECT_EQ(raised(), 1) << "setting";
    cameras_.Remove(camera.id);
    EXPECT_EQ(raised(), 1) << "removal";
    EXPECT_THROW(cameras_.Update(camera), NotFound);
    EXPECT_THROW(cameras_.Remove(camera.id), NotFound);
    EXPECT_THROW(cameras_.SetCredentials(camera.id, std::nullopt), NotFound);
    EXPECT_EQ(raised(), 0) << "failures";
    EXPECT_EQ(cameras_.Add(camera), camera.id + 1) << "recordings of the old camera keep its id";
}

TEST_P(CameraTest, CredentialsGoWithTheirCamera) {
    const int first = cameras_.Add(gate_);
    const int second = cameras_.Add(gate_);
    cameras_.SetCredentials(first, Credentials{"root", "pä'ss:wörd@/"});
    cameras_.SetCredentials(second, Credentials{"root", "other"});
    EXPECT_EQ(cameras_.FindCredentials(first)->password, "pä'ss:wörd@/");
    EXPECT_THROW(cameras_.SetCredentials(first, Credentials{"root", "a\r\nb"}), InvalidRecord);
    cameras_.Update(cameras_.Find(first).value());
    EXPECT_TRUE(cameras_.FindCredentials(first)) << "a changed record keeps them";
    cameras_.SetCredentials(first, std::nullopt);
    EXPECT_FALSE(cameras_.FindCredentials(first));
    cameras_.Remove(second);
    EXPECT_FALSE(cameras_.FindCredentials(second));
    EXPECT_EQ(Ask("select count(*) from camera_credentials"), "0");
}

LOOKHAVEN_ON_BOTH_ENGINES(CameraTest);

}  // namespace
}  // namespace lookhaven::store
