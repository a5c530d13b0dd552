import { describe, expect, test } from "vitest";
import type { UpdateStatus } from "../store/view";
import { updateButtonLabel, updateStatusText } from "./status";

describe("update status in words", () => {
  test.each<[UpdateStatus, string | null, string]>([
    [{ kind: "idle" }, null, "Dovrin looks for updates by itself."],
    [{ kind: "disabled" }, null, "Updates are off in this build."],
    [{ kind: "checking" }, null, "Checking…"],
    [{ kind: "upToDate" }, null, "You have the newest version."],
    [{ kind: "available", version: "0.5.0", canInstall: true }, "Update to 0.5.0", "Version 0.5.0 is ready to install."],
    [
      { kind: "available", version: "0.5.0", canInstall: false },
      null,
      "Version 0.5.0 is available. Install Dovrin into a folder of your own and open it from there to update.",
    ],
    [{ kind: "downloading", version: "0.5.0", percent: null }, "Downloading…", "Downloading version 0.5.0. You can keep talking."],
    [{ kind: "downloading", version: "0.5.0", percent: 37 }, "Downloading 37 %", "Downloading version 0.5.0. You can keep talking."],
    [{ kind: "installing", version: "0.5.0" }, "Restarting…", "Installing. Dovrin restarts by itself."],
    [{ kind: "failed", message: "no network", version: null }, null, "no network"],
    [{ kind: "failed", message: "bad archive", version: "0.5.0" }, "Try update again", "bad archive"],
  ])("%j", (status, label, text) => {
    expect(updateButtonLabel(status)).toBe(label);
    expect(updateStatusText(status)).toBe(text);
  });
});
