// Drives window.__DOVRIN_SHELL__ through its cases and reports each one to the shell with the
// test_result command; test_done ends the run.
const shell = window.__DOVRIN_SHELL__;
const log = (line) => { document.getElementById("log").textContent += line + "\n"; };

async function report(name, ok, detail) {
  log(`${ok ? "ok  " : "FAIL"} ${name} ${detail ?? ""}`);
  await shell.invoke("test_result", { name, ok, detail: String(detail ?? "") });
}

async function expectFailure(promise) {
  try {
    await promise;
    return "resolved";
  } catch (e) {
    return e instanceof Error ? e.message : "not an Error: " + String(e);
  }
}

const wait = (ms) => new Promise((r) => setTimeout(r, ms));

const cases = {
  async label() {
    return [shell.label === "main", shell.label];
  },
  async motion() {
    return [window.__dovrinMotion === "reduced", String(window.__dovrinMotion)];
  },
  async unknownCommand() {
    const text = await expectFailure(shell.invoke("no_such_command"));
    return [text === "unknown command no_such_command", text];
  },
  async jsonRoundTrip() {
    const args = { text: "grüße \u2028 \"q\" 😀", n: 18446744073709, list: [1, null, true], nested: { a: [] } };
    const back = await shell.invoke("test_echo", args);
    return [JSON.stringify(back) === JSON.stringify(args), JSON.stringify(back)];
  },
  async noArguments() {
    const back = await shell.invoke("test_echo");
    return [JSON.stringify(back) === "{}", JSON.stringify(back)];
  },
  async rawBody() {
    const bytes = new Uint8Array(3 * 1024 * 1024 + 7);
    let sum = 0;
    for (let i = 0; i < bytes.length; i++) { bytes[i] = (i * 7) & 255; sum = (sum + bytes[i]) >>> 0; }
    const back = await shell.invoke("test_raw", bytes.buffer, { headers: { "x-file-name": "a%20b", "x-file-type": "image/png" } });
    const want = { size: bytes.length, sum, name: "a%20b", type: "image/png" };
    return [JSON.stringify(back) === JSON.stringify(want), JSON.stringify(back)];
  },
  async argumentError() {
    const text = await expectFailure(shell.invoke("test_typed", { count: "three" }));
    return [text.startsWith("command test_typed: argument count: "), text];
  },
  async missingArgument() {
    const text = await expectFailure(shell.invoke("test_typed", {}));
    return [text === "command test_typed: missing argument count", text];
  },
  async answerFromAnotherThread() {
    const back = await shell.invoke("test_later", { value: 41 });
    return [back === 42, JSON.stringify(back)];
  },
  async events() {
    const got = [];
    const offAny = await shell.listen("ping", (p) => got.push(["any", p]));
    const offWindow = await shell.listen("ping", (p) => got.push(["window", p]), { target: "window" });
    await shell.invoke("test_emit", { event: "ping", payload: { n: 1 } });
    await shell.invoke("test_emit", { event: "ping", payload: { n: 2 }, window: "main" });
    await shell.invoke("test_emit", { event: "ping", payload: null });
    for (let i = 0; i < 100 && got.length < 4; i++) await wait(10);
    offAny();
    offWindow();
    await shell.invoke("test_emit", { event: "ping", payload: { n: 3 } });
    await wait(100);
    const want = [["any", { n: 1 }], ["any", { n: 2 }], ["window", { n: 2 }], ["any", null]];
    return [JSON.stringify(got) === JSON.stringify(want), JSON.stringify(got)];
  },
  // A burst of events emitted back to back: run first in a page, they are emitted before the shell
  // knows whether the page's process has the module, and must still arrive whole and in order.
  async eventOrder() {
    const got = [];
    const off = await shell.listen("burst", (p) => got.push(p.n));
    await shell.invoke("test_emit_burst", { event: "burst", count: 50 });
    for (let i = 0; i < 200 && got.length < 50; i++) await wait(10);
    off();
    const inOrder = got.length === 50 && got.every((n, i) => n === i);
    return [inOrder, got.join(",")];
  },
  async channelOrder() {
    const sizes = [2 * 1024 * 1024];
    for (let i = 0; i < 60; i++) sizes.push(40 * 1024);
    const got = [];
    const ch = shell.channel((data) => got.push(data));
    await shell.invoke("test_channel", { onFrame: ch, sizes });
    for (let i = 0; i < 500 && got.length < sizes.length; i++) await wait(10);
    // Each message holds its number in its first four bytes and byte k is (number * 31 + k * 7) & 255.
    const bad = got.findIndex((data, i) => {
      const v = new DataView(data);
      if (data.byteLength !== sizes[i] || v.getUint32(0, true) !== i) return true;
      const b = new Uint8Array(data);
      for (let k = 4; k < b.length; k++) if (b[k] !== ((i * 31 + k * 7) & 255)) return true;
      return false;
    });
    return [got.length === sizes.length && bad === -1, `${got.length} of ${sizes.length}, first bad ${bad}`];
  },
  async channelBound() {
    const ch = shell.channel(() => {});
    const text = await shell.invoke("test_channel_flood", { onFrame: ch });
    return [text === "the channel is full", JSON.stringify(text)];
  },
  async windows() {
    const main = await shell.window("main");
    const none = await shell.window("screen");
    return [main !== null && main.label === "main" && none === null, `${main && main.label} ${none}`];
  },
  async fileSrc() {
    const url = shell.convertFileSrc("12_ab/c d", "dovrinavatar");
    return [url === "dovrinavatar://localhost/12_ab%2Fc%20d", url];
  },
  async inlineScriptBlocked() {
    window.__inlineRan = false;
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.head.appendChild(script);
    await wait(50);
    return [window.__inlineRan === false, String(window.__inlineRan)];
  },
  async wasmCompiles() {
    // The page's policy lets its own scripts compile WebAssembly (its video converter); eval stays refused.
    const empty = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]);
    const compiled = await WebAssembly.compile(empty).then(() => "compiled", (e) => String(e));
    let evaluated = "refused";
    try {
      evaluated = String(eval("1 + 1"));
    } catch {}
    return [compiled === "compiled" && evaluated === "refused", `${compiled}, eval ${evaluated}`];
  },
  async doorbell() {
    const before = await shell.invoke("latest", { kind: "state", seen: 0 });
    let rings = 0;
    const off = await shell.listen("state", (p) => { if (p === null) rings++; });
    await shell.invoke("test_ring", { slot: "state", value: { n: 1, text: "é" } });
    for (let i = 0; i < 100 && rings === 0; i++) await wait(10);
    off();
    const first = await shell.invoke("latest", { kind: "state", seen: 0 });
    const same = await shell.invoke("latest", { kind: "state", seen: 1 });
    const levels = await shell.invoke("latest", { kind: "levels", seen: 0 });
    const hello = await shell.invoke("hello");
    const got = JSON.stringify([before, rings, first, same, levels, hello]);
    return [got === JSON.stringify([null, 1, { seq: 1, value: { n: 1, text: "é" } }, null, null, null]), got];
  },
  async openLink() {
    const ok = await shell.invoke("open_link", { url: "https://example.org/a b?c" }).then(() => "opened", (e) => e.message);
    const refused = await expectFailure(shell.invoke("open_link", { url: "file:///etc/passwd" }));
    const fine = await shell.invoke("open_link", { url: "HTTPS://Example.org/x" });
    return [ok === "this kind of link can't be opened" && refused === ok && fine === null, `${ok} | ${refused} | ${fine}`];
  },
  async openFile() {
    const opened = await shell.invoke("open_file", { fileId: 5 });
    const missing = await expectFailure(shell.invoke("open_file", { fileId: 6 }));
    return [opened === null && missing === "not downloaded yet", `${opened} | ${missing}`];
  },
  async uploads() {
    const bytes = new Uint8Array(25 * 1024 * 1024);
    const attached = await shell.invoke("attach_file", bytes, {
      headers: { "x-file-name": encodeURIComponent("café menu.txt"), "x-file-type": encodeURIComponent("text/plain") },
    });
    const photo = await shell.invoke("set_avatar_photo", new Uint8Array([1, 2, 3]), { headers: { "x-file-type": "image/png" } });
    const json = await expectFailure(shell.invoke("attach_file", { bytes: [1] }));
    const jsonPhoto = await expectFailure(shell.invoke("set_avatar_photo"));
    const got = JSON.stringify([attached, photo, json, jsonPhoto]);
    return [got === JSON.stringify([null, null, "expected the file's bytes", "expected the photo's bytes"]), got];
  },
  // Which commands go over the ipc scheme: with the shell's module in the page's process only raw
  // bodies do; without it every command does.
  async transport() {
    const real = window.fetch;
    let fetches = 0;
    window.fetch = (...args) => {
      fetches++;
      return real.apply(window, args);
    };
    try {
      await shell.invoke("test_echo", { a: 1 });
      await shell.invoke("test_raw", new Uint8Array([1]), { headers: {} });
    } finally {
      window.fetch = real;
    }
    // The module's command function is the bridge's alone: the page never sees it.
    return [!("__dovrinPost" in window), `fetches=${fetches}`];
  },
  async navigationRefused() {
    const before = location.href;
    const a = document.createElement("a");
    a.href = "https://example.invalid/";
    document.body.appendChild(a);
    a.click();
    window.open("https://example.invalid/");
    await wait(300);
    return [location.href === before, location.href];
  },
};

(async () => {
  const only = new URLSearchParams(location.search).get("cases");
  for (const [name, run] of Object.entries(cases)) {
    if (only && !only.split(",").includes(name)) continue;
    try {
      const [ok, detail] = await run();
      await report(name, ok, detail);
    } catch (e) {
      await report(name, false, "threw " + (e && e.message));
    }
  }
  await shell.invoke("test_done");
})();
