"""The support bundle: what it holds, with a driver and without one."""

import http.server
import json
import os
import re
import signal
import socketserver
import subprocess
import tarfile
import threading

import rings
from actions import Actions
from support import LUMCTL, run

VIEWS = {"node", "health", "liveness", "readiness", "polling", "ports", "controllers", "im", "alarms",
         "pm", "pm-15min", "pm-24h", "events", "settings", "description"}


class BundleTest(Actions):
    def setUp(self):
        super().setUp()
        self.file = self.shelf.folder / "bundle.tar.gz"

    def make(self, status, *options):
        done = run(LUMCTL, "--socket", self.shelf.socket, "support", self.file, *options)
        self.assertEqual(done.returncode, status, done)
        return done

    def read(self):
        """What is in the bundle, by its name there."""
        with tarfile.open(self.file) as archive:
            self.assertEqual({(member.mode, member.type) for member in archive},
                             {(0o600, tarfile.REGTYPE)})
            names = archive.getnames()
            self.assertTrue(all(name.startswith("lum-support/") for name in names), names)
            return {name.removeprefix("lum-support/"): archive.extractfile(name).read().decode()
                    for name in names}

    def manifest(self):
        """What the manifest says of each item: its size, or None, and the note."""
        rows = re.findall(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ +(\d+|missing) ([^:\n]+)(?:: (.*))?$",
                          self.read()["manifest.txt"], re.MULTILINE)
        return {name: (None if size == "missing" else int(size), note) for size, name, note in rows}


class Bundles(BundleTest):
    def test_everything_is_in_it(self):
        self.begin()
        done = self.make(0)
        self.assertEqual(done.stderr, "")
        self.assertEqual(self.file.stat().st_mode & 0o777, 0o600)
        self.assertFalse(self.file.with_name("bundle.tar.gz.tmp").exists())
        items, told = self.read(), self.manifest()
        self.assertEqual(set(items) - {"manifest.txt"}, {name for name, (size, _) in told.items() if size is not None})
        for name, (size, _) in told.items():
            if size is not None:
                self.assertEqual(len(items[name].encode()), size, name)
        self.assertEqual({name.split("/")[1].removesuffix(".json") for name in told if name.startswith("views/")}, VIEWS)
        for name in VIEWS - {"events"}:
            self.assertTrue(json.loads(items[f"views/{name}.json"])["schema"], name)
        self.assertIn("# TYPE lum_", items["metrics.txt"])
        self.assertEqual(items["description.toml"], self.shelf.description.read_text())
        self.assertIn("lumctl 1.", items["versions.txt"])
        self.assertIn("lumd 1.", items["versions.txt"])
        self.assertIn("checkpoints.db", items["files.txt"])
        self.assertIn("LUM_API: entry", items["traces/lum_info.log"])
        self.assertEqual(list(items)[0], "manifest.txt")
        before = list(items)
        self.make(0, "--force")
        self.assertEqual(list(self.read()), before)

    def test_a_module_s_pages_are_a_dump(self):
        self.begin()
        self.make(0)
        for cage in self.shelf.cages:
            text = self.read()[f"modules/{cage.name.replace('/', '-')}.json"]
            self.assertEqual(json.loads(text)["name"], cage.name)
            done = subprocess.run([LUMCTL, "decode", "-", "--json"], input=text, capture_output=True,
                                  text=True, check=False, timeout=30)
            self.assertEqual((done.returncode, done.stderr), (0, ""))
            decoded, shown = json.loads(done.stdout), self.port(cage)
            self.assertEqual(decoded["vendor"], shown["vendor"])
            self.assertEqual(decoded["missing"], [])

    def test_an_empty_cage_has_a_note(self):
        empty = self.add_empty()
        self.begin()
        self.make(0)
        size, note = self.manifest()[f"modules/{empty.name.replace('/', '-')}.json"]
        self.assertIsNotNone(size)
        self.assertIn("without the pages from 0 on", note)

    def test_half_of_it_without_a_driver(self):
        self.begin()
        self.driver.stop(20)
        done = self.make(3, "--config", self.shelf.description)
        self.assertIn("no driver answers", done.stderr)
        items, told = self.read(), self.manifest()
        self.assertLessEqual({"description.toml", "files.txt", "versions.txt", "traces/lum_info.log"}, set(items))
        self.assertFalse([name for name in items if name.startswith(("views/", "modules/"))])
        for name in VIEWS:
            size, note = told[f"views/{name}.json"]
            self.assertIsNone(size)
            self.assertIn("no driver answers", note)
        self.assertIn("checkpoints.db", items["files.txt"])
        self.assertIn("lumd not known", items["versions.txt"])

    def test_without_a_driver_and_a_description(self):
        done = self.make(3, "--config", "/nowhere/node.toml")
        self.assertIn("no driver answers", done.stderr)
        told = self.manifest()
        self.assertEqual(told["description.toml"], (None, "/nowhere/node.toml: No such file or directory"))
        self.assertIsNone(told["traces"][0])
        self.assertIn("versions.txt", self.read())

    def test_a_driver_that_hangs_is_asked_once(self):
        self.begin()
        self.driver.process.send_signal(signal.SIGSTOP)
        self.addCleanup(self.driver.process.send_signal, signal.SIGCONT)
        done = self.make(3, "--timeout", "0.5", "--config", self.shelf.description)
        self.assertIn("has not answered within 0.5 s", done.stderr)
        told = self.manifest()
        self.assertIn("has not answered", told["views/node.json"][1])
        for name in VIEWS - {"node"}:
            self.assertTrue(told[f"views/{name}.json"][1].startswith("not asked for: "))
        self.assertIn("traces/lum_info.log", self.read())

    def test_what_is_there_is_replaced_only_by_force(self):
        self.file.write_text("precious")
        done = self.make(1, "--config", "/nowhere")
        self.assertIn("is there; --force replaces it", done.stderr)
        self.assertEqual(self.file.read_text(), "precious")
        self.make(3, "--config", "/nowhere", "--force")
        self.read()
        self.file.unlink()
        self.file.mkdir()
        self.assertIn("is a folder", self.make(1, "--force").stderr)
        done = run(LUMCTL, "support", "/nowhere/bundle.tar.gz")
        self.assertEqual(done.returncode, 1)
        self.assertIn("/nowhere/bundle.tar.gz.tmp cannot be written: No such file", done.stderr)

    def test_nothing_is_left_of_one_that_cannot_be_finished(self):
        with open(self.shelf.folder / "limited", "w", encoding="ascii") as out:
            done = subprocess.run(["bash", "-c", 'trap "" XFSZ; ulimit -f 1; exec "$@"', "-", LUMCTL, "support",
                                   self.file, "--config", self.long_description()],
                                  stdout=out, stderr=subprocess.PIPE, text=True, check=False, timeout=30)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("cannot be written: ", done.stderr)
        self.assertEqual([path.name for path in self.shelf.folder.glob("bundle*")], [])

    def long_description(self):
        """One that does not become small."""
        file = self.shelf.folder / "long.toml"
        file.write_bytes(b"# " + os.urandom(40000).hex().encode() + b"\n")
        return file

    def test_a_link_in_its_place_leads_nowhere(self):
        target = self.shelf.folder / "target"
        self.file.with_name("bundle.tar.gz.tmp").symlink_to(target)
        self.make(3, "--config", "/nowhere")
        self.assertFalse(target.exists())
        self.read()

    def test_no_secret_of_a_description(self):
        self.shelf.write_description()
        self.shelf.description.write_text(
            'http_tls_key = "/etc/lumd/key.pem"\nhttp_token = "hunter2"\n# old_password="hunter2"\n'
            'tls = { key = "/etc/lumd/key.pem", "passphrase" = "hunter2" }\n'
            'secret = """\nhunter2\nhunter2"""\n' + self.shelf.description.read_text()
            + "# -----BEGIN EC PRIVATE KEY-----\n# hunter2\n# -----END EC PRIVATE KEY-----\n# behind\n")
        self.make(3, "--config", self.shelf.description)
        items = self.read()
        for kept in ('http_tls_key = "/etc/lumd/key.pem"', "# behind", "state_directory", "passphrase"):
            self.assertIn(kept, items["description.toml"])
        self.assertEqual([name for name, text in items.items() if "hunter2" in text], [])

    def test_nothing_that_steers(self):
        self.shelf.write_description()
        with open(self.shelf.description, "a", encoding="utf-8") as description:
            description.write("# \u0085 \u00e4\n")
        traces = self.shelf.folder / "traces"
        traces.mkdir()
        (traces / "lum_info.log").write_bytes(b"line\x1b]0;x\x07\xc2\x9b \x9b \xe0\x80\x9b \xc3\xa4\n")
        (traces / "odd\x1b[2J\n.log").write_bytes(b"line\n")
        self.make(3, "--config", self.shelf.description)
        items = self.read()
        self.assertEqual(items["traces/lum_info.log"],
                         "line\\x1b]0;x\\x07\\xc2\\x9b \\x9b \\xe0\\x80\\x9b \u00e4\n")
        self.assertIn("# \\xc2\\x85 \u00e4\n", items["description.toml"])
        for name, text in items.items():
            self.assertFalse([c for c in name + text if ord(c) < 0x20 and c not in "\n\t" or 0x7F <= ord(c) < 0xA0], name)

    def test_traces_are_cut_to_their_ends(self):
        self.shelf.write_description()
        traces = self.shelf.folder / "traces"
        traces.mkdir()
        rows = [f"line {number:07}\n" for number in range(200_000)]
        (traces / "lum_info.1.log").write_text("".join(rows[:150_000]))
        (traces / "lum_info.log").write_text("".join(rows[150_000:]))
        os.mkfifo(traces / "lum_error.log")
        self.make(3, "--config", self.shelf.description)
        kept = self.read()["traces/lum_info.log"]
        self.assertLessEqual(len(kept), 1024 * 1024)
        self.assertGreater(len(kept), 1000 * 1024)
        self.assertTrue("".join(rows).endswith(kept))
        self.assertTrue(kept.startswith("line "))
        self.assertIn("no ordinary file", self.manifest()["traces/lum_error.log"][1])

    def test_what_the_rings_have_and_the_files_have_not(self):
        self.begin()
        self.driver.stop(20)
        folder = self.shelf.folder / "traces"
        log, ring = folder / "lum_info.log", folder / "lum_info.ring"
        lines = log.read_text().splitlines(keepends=True)
        self.assertGreater(len(lines), 20)
        rings.set_back(ring)
        self.assertEqual(self.info()[0], "".join(lines))  # each once
        log.write_text("".join(lines[:-10]))
        self.assertEqual(self.info()[0], "".join(lines))
        log.write_text("".join(lines[:-10]) + lines[-10][:40])  # as the disk was full within a line
        self.assertEqual(self.info()[0], "".join(lines[:-10]) + lines[-10][:40] + "\n" + "".join(lines[-10:]))
        log.unlink()
        text, note = self.info()
        self.assertEqual(text, "".join(lines))
        self.assertIn("No such file", note)
        older = [f"2020-01-01T00:00:00.{number:06}Z older\n" for number in range(50_000)]
        log.write_text("".join(older))
        text, _ = self.info()
        self.assertLessEqual(len(text), 1024 * 1024)
        self.assertGreater(len(text), 1000 * 1024)
        self.assertTrue("".join(older + lines).endswith(text))
        self.assertTrue(text.startswith("2020-"))

    def info(self):
        """The channel's end as a new bundle has it, without a driver, and what the manifest says of it."""
        self.make(3, "--force", "--config", self.shelf.description)
        return self.read()["traces/lum_info.log"], self.manifest()["traces/lum_info.log"][1]

    def test_its_items_as_json(self):
        self.begin()
        made = self.does("support", str(self.file))
        self.assertEqual(made["file"], str(self.file))
        self.assertEqual([item["name"] for item in made["items"] if item["got"]],
                         [name for name in self.read() if name != "manifest.txt"])


class Impostors(BundleTest):
    """What answers in the driver's place may say anything."""

    def test_answers_that_make_no_sense(self):
        bodies = [b"", b"{", b"\x00\xff\x1b[2J", b'{"ports": [3, {}, {"name": 1}]}', b'{"ports": 7}',
                  b'{"ports": [{"name": "a", "rack": 1, "slot": -1}], "traces": 5}']

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Length", str(len(bodies[0])))
                self.end_headers()
                if bodies[0]:
                    self.wfile.write(bodies[0])

            def log_message(self, *_):
                pass

        self.shelf.socket.parent.mkdir()
        server = socketserver.ThreadingUnixStreamServer(str(self.shelf.socket), Handler)
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        while bodies:
            self.make(0, "--config", "/nowhere", "--force")
            self.assertIn("views/node.json", self.read())
            bodies.pop(0)
