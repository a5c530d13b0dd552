#!/usr/bin/env python3
"""cmake/models.cmake against an HTTP server of its own on 127.0.0.1: a good mirror, a tampered file, a
missing file, a server that closes half-way, the public homes' forms (one model file and an archive
with the other four), and the order of the folders it tries before any download.

The model files here are small stand-ins with a list of their own figures, so the test needs no real
model. Usage: models_test.py SOURCE_DIR (ctest passes it)."""

import hashlib
import http.server
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
SCRIPT = os.path.join(SOURCE, "cmake/models.cmake")
FILES = {
    "rnnoise/std.rnnn": (b"rnnoise-nu model file version 1\n" * 40, "Light"),
    "deepfilternet3/enc.onnx": (bytes(range(256)) * 9, "Strong"),
    "deepfilternet3/erb_dec.onnx": (bytes(range(255, -1, -1)) * 7, "Strong"),
    "deepfilternet3/df_dec.onnx": (b"\x08\x07df" * 700, "Strong"),
    "deepfilternet3/config.ini": (b"[df]\nsr = 48000\nhop_size = 480\n", "Strong"),
}
DFN = [name for name in FILES if name.startswith("deepfilternet3/")]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class Server:
    """Serves `routes` (path -> bytes). A path under /halfway/ announces the whole length, sends half of
    the bytes and closes the connection."""

    def __init__(self, routes):
        self.routes = routes
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                body = outer.routes.get(self.path.removeprefix("/halfway"))
                if body is None:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.path.startswith("/halfway/"):
                    self.wfile.write(body[: len(body) // 2])
                    self.wfile.flush()
                    self.connection.shutdown(socket.SHUT_RDWR)
                    self.close_connection = True
                else:
                    self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, name="models-http")
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join()


def mirror(**changes):
    """The routes of a mirror laid out like a models folder; `changes` maps a file's name (with / as __)
    to other bytes, or None to leave it out."""
    routes = {}
    for name, (data, _) in FILES.items():
        key = name.replace("/", "__").replace(".", "_")
        data = changes.get(key, data)
        if data is not None:
            routes["/" + name] = data
    return routes


def archive(members):
    """A .tar.gz holding `members` (name -> bytes) under tmp/export/, as the DeepFilterNet3 archive does."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz") as tar:
        for name, data in members.items():
            info = tarfile.TarInfo("tmp/export/" + name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return "http://127.0.0.1:%d" % s.getsockname()[1]


class Gather(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dovrin-models-test-")
        self.out = os.path.join(self.dir, "build-models")
        self.cache = os.path.join(self.dir, "cache")
        self.list = os.path.join(self.dir, "model_files.txt")
        with open(self.list, "w") as f:
            f.write("# stand-ins\n")
            for name, (data, suppressor) in FILES.items():
                f.write("%s %d %s %s\n" % (name, len(data), sha256(data), suppressor))
        self.servers = []

    def tearDown(self):
        for server in self.servers:
            server.close()
        shutil.rmtree(self.dir)

    def serve(self, routes):
        server = Server(routes)
        self.servers.append(server)
        return server

    def folder(self, name, **changes):
        """A models folder under the test's folder, with `changes` as in mirror()."""
        root = os.path.join(self.dir, name)
        for path, data in mirror(**changes).items():
            os.makedirs(os.path.dirname(root + path), exist_ok=True)
            with open(root + path, "wb") as f:
                f.write(data)
        return root

    def gather(self, **options):
        args = ["cmake", "-DDOVRIN_MODELS_OUT=" + self.out, "-DDOVRIN_MODELS_LIST=" + self.list,
                "-DDOVRIN_MODELS_CACHE=" + self.cache]
        # Never the real homes: a test that forgets to name a server gets a closed port.
        options.setdefault("RNNOISE_HOME", closed_port() + "/std.rnnn")
        options.setdefault("DFN_HOME", closed_port() + "/DeepFilterNet3_onnx.tar.gz")
        args += ["-DDOVRIN_MODELS_%s=%s" % item for item in options.items()]
        run = subprocess.run(args + ["-P", SCRIPT], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        return run.stdout

    def held(self, folder):
        """The files of `folder` that have the bytes of the list's stand-ins, and those that differ."""
        good, bad = [], []
        for name, (data, _) in FILES.items():
            path = os.path.join(folder, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    (good if f.read() == data else bad).append(name)
        return good, bad

    def summary(self, out):
        found = re.findall(r"^-- Noise suppression built in: (.*); left out: (.*)$", out, re.M)
        self.assertEqual(len(found), 1, out)
        return found[0]

    def test_a_good_mirror_gives_every_file_to_the_build_and_the_cache(self):
        server = self.serve(mirror())
        out = self.gather(URL=server.url + "/")
        self.assertEqual(self.held(self.out), (list(FILES), []))
        self.assertEqual(self.held(self.cache), (list(FILES), []))
        self.assertEqual(self.summary(out), ("Light (RNNoise); Strong (DeepFilterNet3)", "none"))
        self.assertNotIn("missing", out)
        self.assertFalse(os.path.exists(os.path.join(self.out, "MISSING")))
        self.assertEqual(sorted(server.requests), sorted("/" + name for name in FILES))
        self.assertEqual([n for n in os.listdir(self.cache) if n.startswith(".")], [])  # no download left behind

    def test_a_mirror_that_fails_leaves_out_what_it_did_not_give(self):
        tampered = FILES["deepfilternet3/enc.onnx"][0][:-1] + b"!"
        cases = [
            # (name, routes, url path, files the build keeps, what the missing line says)
            ("tampered", mirror(deepfilternet3__enc_onnx=tampered), "",
             ["rnnoise/std.rnnn", "deepfilternet3/erb_dec.onnx", "deepfilternet3/df_dec.onnx", "deepfilternet3/config.ini"],
             "deepfilternet3/enc.onnx from {url}/deepfilternet3/enc.onnx is not the expected file"),
            ("missing", mirror(deepfilternet3__config_ini=None), "",
             ["rnnoise/std.rnnn", "deepfilternet3/enc.onnx", "deepfilternet3/erb_dec.onnx", "deepfilternet3/df_dec.onnx"],
             "the download of {url}/deepfilternet3/config.ini failed"),
            ("closes half-way", mirror(), "/halfway", [],
             "the download of {url}/rnnoise/std.rnnn failed"),
        ]
        for name, routes, path, kept, why in cases:
            with self.subTest(name):
                shutil.rmtree(self.cache, ignore_errors=True)
                # A build that held every file before: what is refused now must go from it too.
                self.folder("previous")
                shutil.rmtree(self.out, ignore_errors=True)
                shutil.copytree(os.path.join(self.dir, "previous"), self.out)
                server = self.serve(routes)
                url = server.url + path
                out = self.gather(URL=url)
                lost = [n for n in FILES if n not in kept]
                self.assertEqual(self.held(self.out), (kept, []))
                self.assertEqual(self.held(self.cache), (kept, []))
                line = [l for l in out.splitlines() if l.startswith("-- Noise-suppression models missing: ")]
                self.assertEqual(len(line), 1, out)
                self.assertIn("missing: " + ", ".join(lost) + ", because ", line[0])
                self.assertIn(why.format(url=url), line[0])
                self.assertIn("DOVRIN_MODELS_DIR", line[0])
                self.assertIn("DOVRIN_MODELS_URL", line[0])
                with open(os.path.join(self.out, "MISSING")) as f:
                    self.assertEqual(f.read(), line[0].removeprefix("-- ") + "\n")
                built, left = self.summary(out)
                self.assertEqual(built, "Light (RNNoise)" if kept else "none")
                self.assertIn("Strong (DeepFilterNet3): no ", left)
                if name == "tampered":
                    refused = "-- Noise-suppression model refused: deepfilternet3/enc.onnx from %s/deepfilternet3/enc.onnx has %d bytes, sha256 %s; expected %d bytes, sha256 %s" % (
                        url, len(tampered), sha256(tampered), len(tampered), sha256(FILES["deepfilternet3/enc.onnx"][0]))
                    self.assertIn(refused, out.splitlines())

    def test_the_public_homes_forms_a_model_file_and_an_archive(self):
        names = {name.split("/")[1]: data for name, (data, _) in FILES.items() if name in DFN}
        routes = {"/std.rnnn": FILES["rnnoise/std.rnnn"][0], "/DeepFilterNet3_onnx.tar.gz": archive(names)}
        routes["/short.tar.gz"] = archive({k: v for k, v in names.items() if k != "df_dec.onnx"})
        server = self.serve(routes)
        out = self.gather(RNNOISE_HOME=server.url + "/std.rnnn", DFN_HOME=server.url + "/DeepFilterNet3_onnx.tar.gz")
        self.assertEqual(self.held(self.out), (list(FILES), []), out)
        self.assertEqual(self.summary(out), ("Light (RNNoise); Strong (DeepFilterNet3)", "none"))
        self.assertIn("-- Noise-suppression model downloaded: deepfilternet3/enc.onnx from %s/DeepFilterNet3_onnx.tar.gz "
                      "(tmp/export/enc.onnx)" % server.url, out.splitlines())

        # An archive without one of the members gives none of them.
        shutil.rmtree(self.cache)
        shutil.rmtree(self.out)
        out = self.gather(RNNOISE_HOME=server.url + "/std.rnnn", DFN_HOME=server.url + "/short.tar.gz")
        self.assertEqual(self.held(self.out), (["rnnoise/std.rnnn"], []))
        self.assertIn("%s/short.tar.gz is not an archive holding tmp/export/" % server.url, out)

    def test_folders_come_before_any_download_and_a_bad_copy_is_passed_over(self):
        self.folder("cache")
        server = self.serve({})
        # The cache of an earlier download serves a build with no server.
        out = self.gather(URL=server.url)
        self.assertEqual(self.held(self.out), (list(FILES), []))
        self.assertEqual(server.requests, [])
        self.assertNotIn("refused", out)

        # DOVRIN_MODELS_DIR before the shared folder before the cache; a file that differs in the first is
        # refused (named with both sums) and the next folder's copy used.
        other = b"another build of the model"
        user = self.folder("user", rnnoise__std_rnnn=other, deepfilternet3__config_ini=None)
        shared = self.folder("shared", deepfilternet3__enc_onnx=b"x")
        shutil.rmtree(self.out)
        out = self.gather(URL=server.url, DIR=user, SHARED=shared)
        self.assertEqual(self.held(self.out), (list(FILES), []))
        self.assertEqual(server.requests, [])
        self.assertIn("-- Noise-suppression model refused: %s/rnnoise/std.rnnn has %d bytes, sha256 %s; expected"
                      % (user, len(other), sha256(other)), out)
        self.assertNotIn("shared/deepfilternet3/enc.onnx", out)  # the user's folder already had a good one
        self.assertNotIn(self.cache, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
