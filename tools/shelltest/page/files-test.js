// Loads every address of urls.js as a picture, one after another, and reports what the web view made of
// each: its natural size once decoded, or that it failed.
import urls from "/urls.js";

const shell = window.__DOVRIN_SHELL__;
const seen = (text) => shell.invoke("test_seen", { text });

function load(url) {
  return new Promise((resolve) => {
    const img = document.createElement("img");
    img.onload = () => resolve(`ok ${img.naturalWidth}x${img.naturalHeight}`);
    img.onerror = () => resolve("error");
    img.src = url;
    document.getElementById("pictures").append(img);
  });
}

(async () => {
  for (const url of urls) await seen(`IMG ${url} ${await load(url)}`);
  await shell.invoke("test_done", {});
})();
