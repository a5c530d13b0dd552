import { expect, test } from "vitest";
import { cameraToggle } from "./camera";
import type { CameraView } from "../store/view";

const cams = [
  { id: "builtin", name: "Built-in", builtIn: true },
  { id: "usb-1", name: "USB", builtIn: false },
];
const camera = (c: Partial<CameraView>): CameraView => ({ state: "off", device: null, quality: null, error: null, cameras: null, permission: null, ...c });
const last = (device: string | null, quality: "sd" | "hd" = "sd") => ({ device, quality });

test.each([
  ["not in a channel: nothing to do", null, camera({}), last("usb-1"), null, true],
  ["on: turned off", 1, camera({ state: "on" }), last(null), { type: "cameraOff" }, true],
  ["starting: turned off", 1, camera({ state: "starting" }), last(null), { type: "cameraOff" }, true],
  ["remembered and listed", 1, camera({ cameras: cams }), last("usb-1", "hd"), { type: "cameraOn", device: "usb-1", quality: "hd" }, true],
  ["remembered, list not arrived: the remembered id", 1, camera({}), last("gone"), { type: "cameraOn", device: "gone", quality: "sd" }, true],
  ["remembered but no longer listed: the first listed", 1, camera({ cameras: cams }), last("gone", "hd"), { type: "cameraOn", device: "builtin", quality: "hd" }, true],
  ["nothing remembered: the first listed", 1, camera({ cameras: cams, permission: "authorized" }), last(null), { type: "cameraOn", device: "builtin", quality: "sd" }, true],
  ["nothing remembered, none listed", 1, camera({ cameras: [] }), last(null), null, false],
  ["nothing remembered, list not arrived", 1, camera({}), last(null), null, false],
  ["permission denied", 1, camera({ permission: "denied" }), last("usb-1"), null, false],
  ["permission not asked yet", 1, camera({ permission: "notDetermined", cameras: cams }), last("usb-1"), null, false],
  ["permission restricted", 1, camera({ permission: "restricted" }), last("usb-1"), null, false],
  ["permission not reported, remembered device", 1, camera({ permission: null }), last("usb-1"), { type: "cameraOn", device: "usb-1", quality: "sd" }, true],
] as const)("%s", (_, channel, cam, remembered, action, ok) => {
  expect(cameraToggle({ channel, camera: cam }, remembered)).toEqual({ action, ok });
});
