"""`boardctl serve` with a plain HTTP client: the documents are the CLI's, the guards hold,
bad input gets the CLI's error with 400, /metrics is Prometheus text with the CLI's values,
and Ctrl-C ends the server cleanly with the clock saved."""
import json
import math
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest
from xml.etree import ElementTree

import serve_support as support

FAST_BOOT = "/api/items/Fast%20Boot"


def fast_boot_value(board):
    return support.boardctl_json(board, "get", "Fast Boot")["value"]


class DocumentsAndGuards(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.base, cls.board = support.make_board(support.steady_sensors)
        cls.server = support.Server(cls.board)

    @classmethod
    def tearDownClass(cls):
        code, err = cls.server.stop()
        shutil.rmtree(cls.base, ignore_errors=True)
        assert code == 0, f"serve exited with {code}: {err}"

    def test_documents_equal_the_clis(self):
        # The board's clock runs on under the server, so only time_ms may differ.
        status, served = self.server.get_json("/api/sensors")
        self.assertEqual(status, 200)
        cli = support.boardctl_json(self.board, "sensors")
        served.pop("time_ms")
        cli.pop("time_ms")
        self.assertEqual(served, cli)
        for path, words in (("/api/items", ["items"]), (FAST_BOOT, ["get", "Fast Boot"]),
                            ("/api/items/0x06030012", ["get", "0x06030012"]),
                            ("/api/items/Nope", ["get", "Nope"])):
            with self.subTest(path=path):
                status, served = self.server.get_json(path)
                self.assertEqual(served, support.boardctl_json(self.board, *words))
                self.assertEqual(status, 400 if "error" in served else 200)

    def test_set_answers_as_the_cli_and_stores(self):
        status, served = self.server.post_json(FAST_BOOT, {"value": "Auto", "save": True})
        self.assertEqual(status, 200)
        self.assertEqual(fast_boot_value(self.board), 1)
        self.assertEqual(served, support.boardctl_json(self.board, "set", "Fast Boot", "Auto", "--save"))
        # The page's own header carries the token as well; a raw number and raw operation bits.
        status, served = self.server.post_json(FAST_BOOT, {"value": 0, "operation": 1}, token=False,
                                               headers={"X-Boardkit-Token": self.server.token})
        self.assertEqual((status, served["status"], served["operation"]), (200, 1, 1))
        self.assertEqual(fast_boot_value(self.board), 0)
        # A bad value is the CLI's own error, and 400.
        status, served = self.server.post_json(FAST_BOOT, {"value": "Bogus", "save": True})
        self.assertEqual(status, 400)
        self.assertEqual(served, support.boardctl_json(self.board, "set", "Fast Boot", "Bogus", "--save"))

    def test_refused_requests_change_nothing(self):
        before = fast_boot_value(self.board)
        s = self.server
        token = {"Authorization": "Bearer " + s.token}
        as_json = {"Content-Type": "application/json"}
        body = json.dumps({"value": "Auto" if before == 0 else "Disabled", "save": True})
        cases = [
            # (what, method, path, headers, body, host, status)
            ("no token", "POST", FAST_BOOT, as_json, body, None, 403),
            ("wrong token", "POST", FAST_BOOT, {**as_json, "Authorization": "Bearer " + "0" * 64}, body, None, 403),
            ("token twice", "POST", FAST_BOOT, {**as_json, **token, "X-Boardkit-Token": "x"}, body, None, 200),
            ("foreign Host, read", "GET", "/api/sensors", {}, None, "attacker.example:%d" % s.port, 403),
            ("foreign Host, write", "POST", FAST_BOOT, {**as_json, **token}, body, "attacker.example", 403),
            ("Host with another port", "GET", "/api/items", {}, None, "127.0.0.1:1", 403),
            ("another site's page", "POST", FAST_BOOT, {**as_json, **token, "Origin": "http://attacker.example"},
             body, None, 403),
            ("not JSON", "POST", FAST_BOOT, {**token, "Content-Type": "text/plain"}, body, None, 415),
            ("encoded body", "POST", FAST_BOOT, {**as_json, **token, "Content-Encoding": "gzip"}, body, None, 415),
            ("body too large", "POST", FAST_BOOT, {**as_json, **token}, " " * 20000 + body, None, 413),
            ("PUT", "PUT", FAST_BOOT, {**as_json, **token}, body, None, 405),
            ("OPTIONS (no preflight)", "OPTIONS", FAST_BOOT, {"Origin": "http://127.0.0.1:%d" % s.port}, None, None, 405),
            ("write elsewhere", "POST", "/api/sensors", {**as_json, **token}, body, None, 405),
            ("broken JSON", "POST", FAST_BOOT, {**as_json, **token}, "{\"value\": ", None, 400),
            ("not an object", "POST", FAST_BOOT, {**as_json, **token}, "[\"Auto\"]", None, 400),
            ("unknown field", "POST", FAST_BOOT, {**as_json, **token}, "{\"valu\": \"Auto\"}", None, 400),
            ("no value", "POST", FAST_BOOT, {**as_json, **token}, "{\"save\": true}", None, 400),
            ("save not a flag", "POST", FAST_BOOT, {**as_json, **token}, "{\"value\": \"Auto\", \"save\": 1}", None, 400),
            ("value an object", "POST", FAST_BOOT, {**as_json, **token}, "{\"value\": {\"a\": 1}}", None, 400),
            ("deep nesting", "POST", FAST_BOOT, {**as_json, **token}, "{\"value\": " + "[" * 5000 + "]" * 5000 + "}",
             None, 400),
            ("bad escape in path", "GET", "/api/items/%zz", {}, None, None, 400),
            ("NUL in path", "GET", "/api/items/Fast%00Boot", {}, None, None, 400),
        ]
        for what, method, path, headers, payload, host, want in cases:
            with self.subTest(what):
                status, got_headers, answer = s.request(method, path, payload, headers, host=host)
                self.assertEqual(status, want, answer)
                self.assertFalse([h for h in got_headers if h.startswith("access-control-")])
                if want != 200:
                    self.assertIn("error", json.loads(answer))
                    self.assertEqual(fast_boot_value(self.board), before)
                else:
                    # The one accepted request (Authorization wins over the page's header):
                    # put the value back.
                    s.post_json(FAST_BOOT, {"value": before, "save": True})

    def test_a_client_gone_mid_request_changes_nothing(self):
        before = fast_boot_value(self.board)
        body = json.dumps({"value": "Auto" if before == 0 else "Disabled", "save": True}).encode()
        with socket.create_connection((self.server.host, self.server.port)) as conn:
            conn.sendall(b"POST /api/items/Fast%%20Boot HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                         b"Authorization: Bearer %s\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % (self.server.port, self.server.token.encode(), len(body)) +
                         body[:len(body) // 2])
        # The server is still there, and the half request did nothing.
        status, _ = self.server.get_json("/api/sensors")
        self.assertEqual(status, 200)
        self.assertEqual(fast_boot_value(self.board), before)

    def test_page_is_guarded_by_its_policy(self):
        status, headers, page = self.server.request("GET", "/")
        self.assertEqual(status, 200)
        policy = headers["content-security-policy"][0]
        self.assertIn("default-src 'none'", policy)
        self.assertIn("script-src 'self'", policy)
        self.assertNotIn("unsafe-inline", policy)
        # Every script and style is a file of the server's own.
        self.assertNotRegex(page.decode(), r"<script(?![^>]*\bsrc=\"/)")
        self.assertNotIn("<style", page.decode())
        status, headers, svg = self.server.request("GET", "/flash.svg")
        self.assertEqual((status, headers["content-type"][0]), (200, "image/svg+xml"))
        self.assertIn(b"data-region=\"FV_MAIN\"", svg)


class FlashMap(unittest.TestCase):
    def test_the_map_marks_what_an_update_beside_it_wrote(self):
        base, board = support.make_board()
        flashtool = os.path.join(os.path.dirname(support.BOARDCTL), "flashtool")
        server = support.Server(board)
        try:
            status, _, svg = server.request("GET", "/flash.svg")
            self.assertEqual(status, 200)
            self.assertEqual(marked_blocks(svg), set())
            # An update by flashtool beside the server: one byte in each of a few blocks.
            old = read_file(os.path.join(board, "flash.bin"))
            new = bytearray(old)
            for at in (0x600000, 0x601000, 0x7A0000, 0xC00000):
                new[at + 0x800] ^= 0xFF
            rom, cap = os.path.join(base, "new.rom"), os.path.join(base, "new.cap")
            with open(rom, "wb") as f:
                f.write(new)
            for args in (["capsule", "build", rom, cap], ["update", cap, "--yes"]):
                run = subprocess.run([flashtool, "--board", board, *args], capture_output=True, text=True, timeout=300)
                self.assertEqual(run.returncode, 0, run.stderr)
            after = read_file(os.path.join(board, "flash.bin"))
            changed = {at // BLOCK for at in range(0, len(after), BLOCK) if old[at:at + BLOCK] != after[at:at + BLOCK]}
            self.assertTrue({0x600, 0x601, 0x7A0, 0xC00} <= changed)
            status, _, svg = server.request("GET", "/flash.svg")
            self.assertEqual(marked_blocks(svg), changed)
        finally:
            code, err = server.stop()
            shutil.rmtree(base, ignore_errors=True)
        self.assertEqual(code, 0, err)


BLOCK = 0x1000


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def marked_blocks(svg):
    """The blocks the map shows written or erased, read from its rectangles' data."""
    blocks = set()
    for rect in ElementTree.fromstring(svg).iter("{http://www.w3.org/2000/svg}rect"):
        if rect.get("data-state") in ("written", "erased"):
            first = int(rect.get("data-offset"), 16) // BLOCK
            blocks.update(range(first, first + int(rect.get("data-blocks"))))
    return blocks


# One sample line of the text format: name, optional labels, value, optional timestamp.
SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(?:[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\[\\"n])*",?)*\})?'
                    r' ([^ ]+)( -?[0-9]+)?$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\\n]|\\[\\"n])*)"')


def parse_prometheus(text):
    """The text format, strictly: # HELP and # TYPE before a family's samples, one family's
    samples together, every sample well formed. Returns {name: [(labels, value)]}."""
    families, types, done = {}, {}, set()
    current = None
    assert text.endswith("\n"), "the exposition ends with a line feed"
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            _, _, name, kind = line.split(" ", 3)
            assert kind in ("counter", "gauge", "histogram", "summary", "untyped"), line
            assert name not in types, "TYPE given twice: " + line
            types[name] = kind
            continue
        if line.startswith("#"):
            continue
        m = SAMPLE.match(line)
        assert m, "not a sample line: %r" % line
        name = m.group(1)
        if name != current:
            assert name not in done, "samples of %s are not together" % name
            if current:
                done.add(current)
            current = name
        assert name in types, "no TYPE before " + name
        value = float(m.group(3))
        labels = dict(LABEL.findall(m.group(2) or ""))
        families.setdefault(name, []).append((labels, value))
    return families


class Metrics(unittest.TestCase):
    def test_metrics_parse_and_agree_with_sensors(self):
        base, board = support.make_board(support.steady_sensors)
        server = support.Server(board)
        try:
            # No token is needed to read them.
            status, headers, text = server.request("GET", "/metrics")
            self.assertEqual(status, 200)
            self.assertTrue(headers["content-type"][0].startswith("text/plain; version=0.0.4"))
            families = parse_prometheus(text.decode())
        finally:
            code, _ = server.stop()
        self.assertEqual(code, 0)
        cli = support.boardctl_json(board, "sensors")
        labels = {(l["chip"], l["sensor"]): l["label"] for l, _ in families["node_hwmon_sensor_label"]}
        metric = {"temperature": "node_hwmon_temp_celsius", "fan": "node_hwmon_fan_rpm", "voltage": "node_hwmon_in_volts"}
        scale = {"0.1 °C": 10, "°C": 1, "RPM": 1, "mV": 1000, "V": 1}
        seen = 0
        for kind, name in metric.items():
            for l, value in families[name]:
                reading = next(r for r in cli["readings"] if r["name"] == labels[(l["chip"], l["sensor"])])
                self.assertEqual(reading["kind"], kind)
                self.assertTrue(math.isclose(value, reading["value"] / scale[reading["unit"]], abs_tol=1e-9),
                                (reading, value))
                alarm = next(v for a, v in families[name.rsplit("_", 1)[0] + "_alarm"] if a == l)
                self.assertEqual(alarm, 1.0 if reading["alarm"] else 0.0)
                seen += 1
        self.assertEqual(seen, len(cli["readings"]))
        shutil.rmtree(base, ignore_errors=True)


class Lifetime(unittest.TestCase):
    def test_ctrl_c_stops_cleanly_and_keeps_the_clock(self):
        base, board = support.make_board()
        server = support.Server(board)
        _, live = server.get_json("/api/live")
        shown = live["sensors"]["time_ms"]
        # Others work beside it between requests: a write of the CLI's own goes through.
        code, _ = support.boardctl(board, "set", "Fast Boot", "Auto", "--save")
        self.assertEqual(code, 0)
        code, err = server.stop()
        self.assertEqual(code, 0, err)
        self.assertGreaterEqual(support.boardctl_json(board, "sensors")["time_ms"], shown)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--boardctl":
        support.BOARDCTL = sys.argv[2]
        del sys.argv[1:3]
    unittest.main(verbosity=2)
