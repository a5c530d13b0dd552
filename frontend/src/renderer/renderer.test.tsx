// @vitest-environment jsdom
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { Profiler, memo, useEffect, useState, type ChangeEvent } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, test, vi } from "vitest";

afterEach(cleanup);

test("a Profiler reports each commit that draws inside it, a memo that skips draws nothing, and a sibling's draw is not its own", () => {
  const inner: string[] = [];
  const outer: string[] = [];
  let bumpInside = () => {};
  let bumpBeside = () => {};
  const Counter = () => {
    const [n, setN] = useState(0);
    bumpInside = () => setN((k) => k + 1);
    return <span>{n}</span>;
  };
  const Still = memo(function Still() {
    return <i>still</i>;
  });
  const Beside = () => {
    const [n, setN] = useState(0);
    bumpBeside = () => setN((k) => k + 1);
    return <b>{n}</b>;
  };
  render(
    <Profiler id="outer" onRender={(id, phase) => outer.push(`${id}:${phase}`)}>
      <Profiler id="inner" onRender={(id, phase) => inner.push(`${id}:${phase}`)}>
        <Counter />
        <Still />
      </Profiler>
      <Beside />
    </Profiler>,
  );
  expect(inner).toEqual(["inner:mount"]);
  expect(outer).toEqual(["outer:mount"]);
  act(() => bumpInside());
  expect(inner).toEqual(["inner:mount", "inner:update"]);
  expect(outer).toEqual(["outer:mount", "outer:update"]);
  act(() => bumpBeside());
  expect(inner).toEqual(["inner:mount", "inner:update"]);
  expect(outer).toEqual(["outer:mount", "outer:update", "outer:update"]);
});

test.each([
  ["a text field", "text"],
  ["a text area", "textarea"],
])("%s's onChange answers input and change, only when the value differs from the one last reported or drawn", (_, kind) => {
  const seen: string[] = [];
  const Field = () => {
    const [value, setValue] = useState("");
    const change = (e: ChangeEvent<HTMLInputElement | HTMLTextAreaElement>) => {
      seen.push(e.currentTarget.value);
      setValue(e.currentTarget.value);
    };
    return kind === "textarea" ? <textarea aria-label="f" value={value} onChange={change} /> : <input aria-label="f" value={value} onChange={change} />;
  };
  const { getByLabelText } = render(<Field />);
  const field = getByLabelText("f") as HTMLInputElement;
  fireEvent.input(field, { target: { value: "a" } });
  fireEvent.change(field, { target: { value: "ab" } });
  // The change a browser sends on leaving the field, its value already reported.
  fireEvent.change(field);
  fireEvent.input(field, { target: { value: "ab" } });
  fireEvent.input(field, { target: { value: "" } });
  expect(seen).toEqual(["a", "ab", ""]);
  expect(field.value).toBe("");
});

test("a checkbox's and a select's onChange stay on their change event, once per change", () => {
  const seen: string[] = [];
  const { getByRole } = render(
    <>
      <input type="checkbox" onChange={(e) => seen.push(`box ${e.currentTarget.checked}`)} />
      <select defaultValue="a" onChange={(e) => seen.push(`select ${e.currentTarget.value}`)}>
        <option value="a">a</option>
        <option value="b">b</option>
      </select>
    </>,
  );
  fireEvent.click(getByRole("checkbox"));
  fireEvent.change(getByRole("combobox"), { target: { value: "b" } });
  expect(seen).toEqual(["box true", "select b"]);
});

test("effects run before the next event: at once after a render a handler caused, else in the next task", async () => {
  const seen: string[] = [];
  let setOuter = (_: number) => {};
  const Probe = () => {
    const [n, setN] = useState(0);
    setOuter = setN;
    useEffect(() => void seen.push(`effect ${n}`), [n]);
    return (
      <button type="button" onClick={() => (seen.push("click"), setN((k) => k + 10))}>
        {n}
      </button>
    );
  };
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  root.render(<Probe />);
  const button = host.querySelector("button")!;
  // The first commit's effect has not run yet: the click runs it first.
  button.dispatchEvent(new MouseEvent("click", { bubbles: true }));
  expect(seen).toEqual(["effect 0", "click"]);
  // The click's render and its effect, before anything queued after it.
  await null;
  await null;
  expect(seen).toEqual(["effect 0", "click", "effect 10"]);
  // Two updates from outside any handler are drawn in one render, and its effect follows.
  setOuter(11);
  setOuter(12);
  await vi.waitFor(() => expect(seen).toEqual(["effect 0", "click", "effect 10", "effect 12"]));
  expect(host.textContent).toBe("12");
  root.unmount();
  host.remove();
});

test("a field drawn with autoFocus after the page loaded takes the focus once, not again on each draw", () => {
  let setShown = (_: boolean) => {};
  let setText = (_: string) => {};
  const Page = () => {
    const [shown, show] = useState(false);
    const [text, changeText] = useState("");
    setShown = show;
    setText = changeText;
    return (
      <>
        <button type="button">elsewhere</button>
        {shown && <input aria-label="late" autoFocus value={text} onChange={() => {}} />}
      </>
    );
  };
  const { getByLabelText, getByText } = render(<Page />);
  act(() => setShown(true));
  const late = getByLabelText("late");
  expect(document.activeElement).toBe(late);
  expect(late.hasAttribute("autofocus")).toBe(false);
  getByText("elsewhere").focus();
  act(() => setText("again"));
  expect(document.activeElement).toBe(getByText("elsewhere"));
});
