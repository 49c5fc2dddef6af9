// SPDX-License-Identifier: Apache-2.0
//
// What the settings tell in words, and what they make of two changes at the same time.

import { actionText, changesOf } from "../../../../client/src/ui/settings/audit/audit_text";
import { addressProblem, withPath } from "../../../../client/src/ui/settings/cameras/address";
import { kFirstPlan, painted, recordedText, weekText } from "../../../../client/src/ui/settings/cameras/plan";
import { differences, isSame, merged } from "../../../../client/src/ui/settings/merge";
import { denialsText, hostAndPort, ownAddress } from "../../../../client/src/ui/settings/hosts/host_text";
import { kNothingDenied, rightsSummary } from "../../../../client/src/ui/settings/accounts/rights";
import { commandOf, linesOf, summaryText } from "../../../../client/src/ui/settings/system/status_text";
import { limitsEffect } from "../../../../client/src/ui/settings/storage/storage_text";
import { bytesText, daysText } from "../../../../client/src/ui/widgets/amounts";

const never = "0".repeat(168);

test("a stroke paints the rectangle between two hours, in whatever direction it went", () => {
  // Monday 22:00 to Wednesday 23:00.
  const expected = [0, 1, 2].flatMap((day) => [day * 24 + 22, day * 24 + 23]);
  for (const [from, to] of [[22, 71], [71, 22], [23, 70]] as const) {
    const hours = painted(never, from, to, 2);
    expect([...hours].flatMap((mode, at) => (mode === "2" ? [at] : []))).toEqual(expected);
  }
  expect(weekText(painted(painted(never, 0, 9, 1), 24, 25, 2))).toBe("each week 10 h always, 2 h on alert");
  expect(weekText(never)).toBe("not recorded");
});

test.each([
  [{ mode: "always" }, "recorded always"],
  [{ mode: "never" }, "recorded on alert only"],
  [{ mode: "schedule", hours: painted(never, 0, 9, 1) }, "recorded each week 10 h always"],
  [{ mode: "schedule", hours: never }, "not recorded"],
  [{ mode: "always", enabled: false }, "not recorded"],
] as const)("the list says of a camera with %o: %s", (changed, expected) => {
  expect(recordedText({ enabled: true, ...changed, plan: { ...kFirstPlan, ...changed } })).toBe(expected);
});

test.each([
  ["", "/live", "rtsp:///live"],
  ["192.0.2.1", "/live", "rtsp://192.0.2.1/live"],
  ["rtsps://cam:322/old?x=/y", "live", "rtsps://cam:322/live"],
])("%s with the path %s: %s", (address, path, expected) => expect(withPath(address, path)).toBe(expected));

test.each(["192.0.2.1", "ftp://cam/", "rtsp://", "rtsp://me:secret@cam/", "rtsp://cam/a b"])("%s is no address", (address) => {
  expect(addressProblem(address)).not.toBe("");
});

test("of two changes each keeps its own, and where both changed the same it is known", () => {
  const base = { name: "a", on: true, group: [1], plan: { pre: 1, post: 2 } };
  const [mine, theirs] = [{ ...base, name: "b", on: false }, { ...base, name: "c", group: [1, 2], plan: { post: 2, pre: 1 } }];
  expect(merged(base, mine, theirs)).toEqual({ ...theirs, name: "b", on: false });
  expect(differences(base, mine, theirs).map(({ name, isMine }) => [name, isMine])).toEqual([
    ["name", true],
    ["on", true],
    ["group", false],
  ]);
  expect([isSame([], {}), isSame(null, {}), isSame({ a: 1 }, { b: 1 })]).toEqual([false, false, false]);
});

test("rights are summed up with those of groups, and only of cameras that there are", () => {
  const list = { camera: [1, 2, 3].map((id) => ({ id, name: `${id}` })), group: [{ id: 7, name: "g", camera: [2] }] };
  const deny = { ...kNothingDenied, audio: [1, 99], group: { ...kNothingDenied.group, live: [7] } };
  expect(rightsSummary(deny, list)).toBe("2 of 3 cameras, 1 of them without sound");
  const unexported = { ...kNothingDenied, export: [1], playback: [2], group: { ...kNothingDenied.group, export: [] } };
  expect(rightsSummary(unexported, list)).toBe("all cameras, 2 of them without export");
});

test("the audit log tells what differs, within settings as well", () => {
  const before = { name: "Gate", plan: { mode: "always", hours: never }, group: [1] };
  const after = { name: "Gate", plan: { mode: "never", hours: never }, group: [1, 2] };
  expect(changesOf({ before, after })).toEqual([
    { name: "plan mode", before: "always", after: "never" },
    { name: "group", before: "1", after: "1, 2" },
  ]);
  expect(changesOf({ before: null, after: { on: true } })).toEqual([{ name: "on", before: "", after: "yes" }]);
  expect([actionText("camera.add"), actionText("user.endSessions"), actionText("ioModule.rename")]).toEqual(["Camera added", "Account sessions ended", "Io module rename"]);
});

test("amounts change their unit where four digits would be needed", () => {
  expect([999, 1000, 999_600, 9_949_999, 9_950_000, 3e12].map(bytesText).map((text) => text.replace("\u00a0", " "))).toEqual(["999 B", "1.0 kB", "1.0 MB", "9.9 MB", "10 MB", "3.0 TB"]);
  expect([0.9, 1, 29.9, 30, 90, 4000].map(daysText)).toEqual(["less than a day", "1 day", "29 days", "4 weeks", "2 months", "more than ten years"]);
  const effect = limitsEffect({ limitBytes: 5e11, limitDays: 20 }, { perDay: 1e11, used: 2e11, free: 9e11 });
  expect(effect.replaceAll("\u00a0", " ")).toContain("about 5 days of footage, 500 GB");
});

test.each([
  ["nvr2.example", 8443, "nvr2.example", 8443],
  [" https://nvr2.example:443/#settings=hosts ", 8443, "nvr2.example", 443],
  ["192.0.2.1:1", 8443, "192.0.2.1", 1],
  ["[2001:db8::1]:443", null, "2001:db8::1", 443],
  ["[2001:db8::1]", 7, "2001:db8::1", 7],
  ["2001:db8::1", null, "2001:db8::1", 8443],
])("the address %s with the port %s leads to %s, %s", (typed, port, address, expected) => {
  expect(hostAndPort(typed, port)).toEqual({ address, port: expected });
});

test("a loopback address is no address for another host", () => {
  const names = ["localhost", "127.0.0.1", "[::1]", "nvr.example", "[2001:db8::1]"];
  expect(names.map((hostname) => ownAddress({ hostname }))).toEqual([null, null, null, "nvr.example", "2001:db8::1"]);
});

test("the denials that go with a host are listed by user", () => {
  const camera = [{ id: 4, idOnServer: 1, name: "Yard" }];
  const denial = [["ann", "camera", 4], ["bob", "camera", 5], ["ann", "ioModule", 2]].map(([user, kind, id]) => ({ user, kind, id }));
  expect(denialsText({ camera, denial } as never)).toBe("ann: Yard, I/O module 2; bob: camera 5");
});

test.each([
  ["lookhaven init --admin NAME", "lookhaven init --admin NAME"],
  ["as root: chown -R nvr: '/srv/the disk'", "chown -R nvr: '/srv/the disk'"],
  ["remount it, as root: mount -o remount,rw /srv; where that fails, see dmesg", null],
  ["mount -o remount,rw /srv; where that fails, see dmesg", "mount -o remount,rw /srv"],
  ["lookhaven event list --kept, then lookhaven event release", "lookhaven event list --kept"],
  ["as root: chmod go= '/srv/a, b'; then start again", "chmod go= '/srv/a, b'"],
  ["mount its disk", null],
  ["free space on its disk, or lower its limit with lookhaven mount set", null],
])("the command of the remedy %s is %s", (remedy, command) => expect(commandOf(remedy)).toBe(command));

test("what is wrong comes first, and what nobody looked at is not well", () => {
  const note = { problem: "it expires soon", remedy: "replace it", severity: "note" as const };
  const fault = { problem: "it is away", remedy: "mount its disk", severity: "fault" as const };
  const well = { name: "folder", ok: true, finding: [], unchecked: null };
  const lines = linesOf([
    well,
    { name: "store", ok: null, finding: [], unchecked: "not checked here" },
    { name: "certificate", ok: true, finding: [note], unchecked: null },
    { name: "mounts", ok: false, finding: [note, fault, fault], unchecked: null },
  ]);
  expect(lines.map(({ kind, check }) => `${kind} ${check}`)).toEqual(
    ["fault mounts", "fault mounts", "note certificate", "note mounts", "unchecked store"]);
  expect(summaryText(lines)).toBe("2 problems, 2 notes, 1 check not done");
  expect(summaryText(linesOf([well]))).toBe("All is well.");
});
