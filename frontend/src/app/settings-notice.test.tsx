// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, beforeAll, expect, test } from "vitest";
import type { Action } from "../store/view";
import { installDemoTransport } from "../test/demo-transport";
import { SettingsNotice } from "./SettingsNotice";

const sent: Action[] = [];
beforeAll(() => {
  MotionGlobalConfig.skipAnimations = true;
  installDemoTransport().dispatch = (a) => void sent.push(a);
});
afterEach(cleanup);

test("an unreadable settings file is told once, with where the old file is, until dismissed by keyboard or pointer", () => {
  const { rerender } = render(<SettingsNotice view={{ settingsKept: "/home/u/.config/dovrin/settings.json.corrupt.2" }} />);
  const notice = screen.getByTestId("settings-notice");
  expect(notice.textContent).toContain("Your settings could not be read. Dovrin started with the defaults.");
  expect(notice.textContent).toContain("The old file is kept as /home/u/.config/dovrin/settings.json.corrupt.2");
  const dismiss = screen.getByRole("button", { name: "Dismiss" });
  dismiss.focus();
  expect(document.activeElement).toBe(dismiss); // a plain button in the tab order
  fireEvent.click(dismiss);
  expect(sent).toEqual([{ type: "dismissSettingsNotice" }]);
  rerender(<SettingsNotice view={{ settingsKept: null }} />);
  expect(screen.queryByTestId("settings-notice")).toBeNull();
});
