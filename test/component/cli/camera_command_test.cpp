// SPDX-License-Identifier: Apache-2.0
//
// lookhaven camera: what each line answers, and what it stores.
#include "standalone/base/installation.h"
#include "standalone/control/common_config.h"
#include "standalone/maintenance/camera_status.h"
#include "standalone/store/cameras.h"
#include "test/component/cli/program.h"

namespace lookhaven::cli {
namespace {

constexpr std::int64_t kMarch = 1'772'366'400;  // 2026-03-01T12:00:00Z

TEST_F(DemoTest, CamerasAreAddedChangedAndRemoved) {
    Play({{"camera add --name 'Front door' --source http://192.0.2.1/a.mjpg --low-source http://192.0.2.1/b --low-size "
           "640x360 --fps 10 --account root",
           0, "id 5", "", "camera-s3cret\n"},
          {"camera list", 0, "Front door"},
          {"camera list --json", 0, "http://192.0.2.1/b", "root"},
          {"camera set 5 --name Haustür --live low --disable --audio --json", 0, "\"live_profile\" : 1"},
          {"camera set 5 --low-source ''", 65, "live view needs a profile"},
          {"camera set 5 --mobile-fps 5", 64, "needs a source"},
          {"camera set 9 --name x", 66, "no camera 9"},
          {"camera add --name x --source 'test:h264?size=160x120&fps=10&audio=aac' --json", 0, "\"video_type\" : 3"},
          {"camera list", 0, "H.264  audio"},
          {"camera list --json", 0, "\"audio\" : true,\n    \"enabled\" : true,\n    \"id\" : 6"},
          {"camera set 6 --name y --json", 0, "\"audio\" : true,\n  \"enabled\" : true"},
          {"camera set 6 --no-audio --ptz --json", 0, "\"audio\" : false,\n  \"enabled\" : true"},
          {"camera set 6 --audio", 0, "Changed"},
          {"camera probe 'test:mjpeg?size=160x120&fps=20'", 0, "MJPEG 160x120, 20"},
          {"camera probe 6 --json", 0, "\"sample_rate\""},
          {"camera probe 99", 66, "no camera 99"},
          {"camera probe file:/no/such/file", 69, "source cannot be used"},
          {"camera probe http://127.0.0.1:1/x", 69, "refused"},
          {"camera probe http://root:camera-s3cret@127.0.0.1/x", 65, "--account"},
          {"camera add --name x --source rtsp://root:camera-s3cret@127.0.0.1/x --type h264", 65, "no account"},
          {"camera add --name x --source /dev/video0 --type mjpeg", 65, "rtsp:// or test:"},
          {"camera add --name x --source ftp://host/a --type mjpeg", 65, "begins with file:"},
          {"camera add --name x --source 'concat:a|b' --type mjpeg", 65, "begins with file:"},
          {"camera add --name x --source http:///path --type mjpeg", 65, "begins with file:"},
          {"camera add --name x --source file: --type mjpeg", 65, "begins with file:"},
          {"camera add --name x --source rtsp://192.0.2.256/a --type h264", 65, "no valid host"},
          {"camera add --name x --source http://cam:99999/a", 65, "no valid host or port"},
          {"camera add --name Half --source test:mjpeg --segment 5s --account root", 65, "10 to 3600", "",
           "camera-s3cret\n"},
          {"camera list", 0, "Haustür", "Half"},
          {"camera set 6 --type mjpeg", 0, "Changed"},
          {"camera set 6 --account root --no-audio --json", 0, "\"video_type\" : 3", "", "camera-s3cret\n"},
          {"camera set 6 --type mjpeg --source 'test:h264?size=160x120&audio=aac'", 0, "Changed"},
          {"camera set 6 --account root --json", 0, "\"audio\" : false", "", "camera-s3cret\n"},
          {"camera set 6 --type mjpeg --source file:/no/such/file", 0, "Changed"},
          {"camera set 6 --account root", 69, "source cannot be used", "", "camera-s3cret\n"},
          {"camera set 6 --account ''", 0, "Changed"},
          {"camera set 6 --source 'test:h264?size=160x120&fps=10' --json", 0, "\"video_type\" : 3"},
          {"camera list", 0, "unknown"},
          {"camera add --name '' --source test:mjpeg --type mjpeg", 65, "name is 1 to 255 bytes"},
          {"camera add --name x --source test:mjpeg --type mjpeg --size 12y", 64, "looks like 1280x720"},
          {"camera add --name x --source test:mjpeg --type mpeg4", 64, "--type"},
          {"camera add --name x", 64, "--source"},
          {"camera plan 5 'mon-fri 8-18 always' 'sat-sun never'", 0, "mon  aaaaaaaa##########aaaaaa"},
          {"camera plan 5 'fri-mon 22-6 never'", 0, "tue  ......aa##########aaaaaa"},
          {"camera plan 5", 0, "mon  ......aa##########aaaa.."},
          {"camera plan 5 'mon 8-25 always'", 64, "hours look like"},
          {"camera set 5 --record never --json", 0, "\"mode\" : \"never\""},
          {"camera set 5 --record schedule --json", 0, "\"hours\" : \"00000022"},
          {"camera plan 9 never", 66, "no camera 9"},
          {"camera remove 6", 0, "Removed"},
          {"audit", 0, "camera.remove  y (6)"},
          {"audit --limit 2 --json", 0, "\"action\" : \"camera.set\"", "camera.add"},
          {"audit --before 2", 0, "camera.add  Front door (5)", "camera.set"},
          {"camera remove 6", 66, "no camera 6"},
          {"camera remove 2147483648", 64, "malformed"},
          {"camera remove abc", 64, "malformed"},
          {"camera remove -1", 66, "no camera -1"}});
    store::Store store = Open();
    store::Cameras cameras(store);
    EXPECT_EQ(cameras.FindCredentials(5)->password, "camera-s3cret");
    const store::Camera camera = cameras.Find(5).value();
    EXPECT_EQ(camera.name, "Haustür");
    EXPECT_FALSE(camera.enabled);
    EXPECT_EQ(camera.FindProfile(1)->height, 360);
    EXPECT_EQ(camera.FindProfile(0)->fps, 10);
    Play({{"camera set 5 --account ''", 0, "Changed"}});
    EXPECT_FALSE(cameras.FindCredentials(5));
}

TEST_F(DemoTest, ACameraIsListedWithWhetherItsPicturesComeOrSinceWhenAndWhyNot) {
    using enum base::SignalLoss;
    using maintenance::RecordingState;
    const auto lost = [](int camera, RecordingState state, base::SignalLoss loss) {
        return maintenance::CameraStatus{.camera = camera, .state = state, .lost_since_s = kMarch, .loss = loss};
    };
    const struct {
        maintenance::CameraStatus status;
        const char *has, *has_not;
    } rows[] = {
        {{.camera = 1, .state = RecordingState::kRecording}, "Entrance   recording ", "since"},
        {{.camera = 1}, "Entrance   ready ", "since"},
        {lost(1, RecordingState::kNoSignal, kRefused), "Entrance   no-signal since 2026-03-01 ", "ready"},
        {lost(1, RecordingState::kNoSignal, kRefused), " (refused) ", "recording"},
        {lost(1, RecordingState::kNoSignal, kWrongPassword), " (wrong-password) ", "ready"},
        {lost(1, RecordingState::kNoSignal, kStalled), " (stalled) ", "ready"},
        {lost(1, RecordingState::kNoSignal, kUnknownHost), " (unknown-host) ", "ready"},
        {lost(1, RecordingState::kDiskFull, kRefused), "Entrance   disk-full, no-signal since 2026-03-01 ", "ready"},
        {lost(3, RecordingState::kNoSignal, kRefused), "Warehouse  disabled ", "since"},
    };
    const base::Installation installation(home_);
    for (const auto& row : rows) {
        maintenance::WriteCameraStatus(installation, {row.status});
        control::CommonConfigKeeper(installation).Refresh(false);
        Play({{"camera list", 0, row.has, row.has_not}});
    }
}

}  // namespace
}  // namespace lookhaven::cli
