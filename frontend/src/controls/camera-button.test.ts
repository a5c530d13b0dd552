import { expect, test } from "vitest";
import { cameraButtonText } from "./CameraButton";
import { selectedCamera } from "./CameraMenu";

test.each([
  [{ state: "on", quality: "hd", error: null }, "Turn camera off (HD)", "Turn camera off (Ctrl+Shift+O)"],
  [{ state: "on", quality: "sd", error: null }, "Turn camera off (SD)", "Turn camera off (Ctrl+Shift+O)"],
  [{ state: "asking", quality: "sd", error: null }, "Camera starting… (click to cancel)", "Camera starting… (click to cancel)"],
  [{ state: "starting", quality: null, error: "busy" }, "Camera starting… (click to cancel)", "Camera starting… (click to cancel)"],
  [{ state: "off", quality: null, error: null }, "Turn camera on", "Turn camera on (Ctrl+Shift+O)"],
  [{ state: "off", quality: null, error: "device busy" }, "Turn camera on (last try: device busy)", "Turn camera on (Ctrl+Shift+O) · last try: device busy"],
] as const)("camera button %j", (camera, label, title) => {
  expect(cameraButtonText(camera, "Ctrl+Shift+O")).toEqual({ label, title });
});

test.each([
  ["kept while the list has not arrived", "gone", null, "gone"],
  ["kept while listed", "b", [{ id: "a" }, { id: "b" }], "b"],
  ["the first listed when no longer there", "gone", [{ id: "a" }, { id: "b" }], "a"],
  ["the first listed when none was chosen", null, [{ id: "a" }], "a"],
  ["none from an empty list", "a", [], null],
] as const)("the chooser's selection: %s", (_, selected, list, want) => {
  expect(selectedCamera(selected, list)).toBe(want);
});
