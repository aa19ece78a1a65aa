"""What the tests of `boardctl serve` share: a board of their own, the server on a free
port, a plain HTTP client, and headless Chromium driven by Selenium.

Settings (environment): BOARDCTL (the binary, else the first argument's --boardctl),
BOARDKIT_CHROMIUM and BOARDKIT_CHROMEDRIVER (else chromium and chromedriver on PATH).
"""
import http.client
import json
import os
import shutil
import signal
import subprocess
import tempfile
import urllib.parse

BOARDCTL = os.environ.get("BOARDCTL", "boardctl")


def boardctl(board, *args, check=True):
    """Runs boardctl on `board`; returns (exit code, stdout)."""
    run = subprocess.run([BOARDCTL, "--board", board, *args], capture_output=True, text=True, timeout=120)
    if check and run.returncode not in (0, 1):
        raise AssertionError(f"boardctl {' '.join(args)} failed ({run.returncode}): {run.stderr}")
    return run.returncode, run.stdout


def boardctl_json(board, *args):
    return json.loads(boardctl(board, "--json", *args, check=False)[1].splitlines()[0])


def make_board(profile_edit=None):
    """A fresh board in a temporary directory, from the built-in profile changed by
    `profile_edit(profile)` when given."""
    base = tempfile.mkdtemp(prefix="boardkit-serve-")
    board = os.path.join(base, "board")
    if profile_edit is None:
        boardctl(board, "board", "init")
        return base, board
    code, text = boardctl(os.path.join(base, "scratch"), "board", "show", "--json")
    profile = json.loads(text)
    profile_edit(profile)
    path = os.path.join(base, "profile.json")
    with open(path, "w") as f:
        json.dump(profile, f)
    boardctl(board, "board", "init", "--profile", path)
    return base, board


def steady_sensors(profile):
    """Every sensor a constant, so that two reads at different board times agree."""
    sensors = profile["super_io"]["sensors"]
    sensors["vcore"] = {"volts": 1.2}


def moving_cpu(profile):
    """The CPU temperature a slow ramp on the board's clock: 30 s of board time move it by
    half a degree, a second of wall time by far less than the tenth shown."""
    profile["super_io"]["sensors"]["cpu"] = {"celsius": {"ramp": {"from": 30, "to": 90, "period_ms": 3600000}}}


class Server:
    """`boardctl serve --listen 127.0.0.1:0` on `board`; the URL is its first stdout line."""

    def __init__(self, board):
        self.board = board
        self.process = subprocess.Popen([BOARDCTL, "--board", board, "serve", "--listen", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            self.process.kill()
            raise AssertionError("serve printed no URL: " + self.process.stderr.read())
        parts = urllib.parse.urlsplit(self.url)
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]

    def request(self, method, path, body=None, headers=None, host=None):
        """One request on a fresh connection: (status, headers as a dict of lists, body bytes)."""
        conn = http.client.HTTPConnection(self.host, self.port, timeout=60)
        all_headers = {"Host": host or f"{self.host}:{self.port}"}
        all_headers.update(headers or {})
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        for k, v in all_headers.items():
            conn.putheader(k, v)
        data = body.encode() if isinstance(body, str) else body
        if data is not None:
            conn.putheader("Content-Length", str(len(data)))
        conn.endheaders(data)
        r = conn.getresponse()
        got = {}
        for k, v in r.getheaders():
            got.setdefault(k.lower(), []).append(v)
        payload = r.read()
        conn.close()
        return r.status, got, payload

    def get_json(self, path):
        status, _, body = self.request("GET", path)
        return status, json.loads(body)

    def post_json(self, path, document, token=True, headers=None):
        h = {"Content-Type": "application/json"}
        if token:
            h["Authorization"] = "Bearer " + self.token
        h.update(headers or {})
        status, _, body = self.request("POST", path, json.dumps(document), h)
        return status, json.loads(body)

    def stop(self):
        """Ctrl-C; returns the exit code and what it printed on stderr."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)
        try:
            code = self.process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise
        err = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return code, err


def find_program(setting, name):
    path = os.environ.get(setting) or shutil.which(name)
    if not path:
        raise AssertionError(f"{name} not found: install it (scripts/deps.sh) or name it in ${setting}")
    return path


def chromium(user_data_dir, width=1280, height=1600):
    """Headless Chromium under Selenium, with a new empty profile and nothing of its own on the
    network; --no-sandbox only where Chromium refuses to run without it (as root)."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = find_program("BOARDKIT_CHROMIUM", "chromium")
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={user_data_dir}", f"--window-size={width},{height}"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=find_program("BOARDKIT_CHROMEDRIVER", "chromedriver"))
    return webdriver.Chrome(service=service, options=options)
