"""The web view's benchmark (scripts/bench.sh runs it after bench.py; it asserts nothing):

- `GET /api/sensors` of a running `boardctl serve`, on one kept-alive connection and on a new
  connection each time, against a whole `boardctl --json sensors` process on the same board:
  the ratio of the medians;
- the page while a `flashtool update` (every block of the BIOS regions changed) runs beside
  it: the slowest answer to `GET /api/live` and `GET /` during the update, and how long the
  live document said the board kept its sampler waiting.

  python3 bench/serve_bench.py --bin build/bin [--runs N] [--out serve.json]
"""
import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench import changed_image  # noqa: E402


def median_spread(samples):
    return {"median_s": statistics.median(samples), "min_s": min(samples), "max_s": max(samples), "n": len(samples)}


def start_serve(boardctl, board, env):
    p = subprocess.Popen([boardctl, "--board", board, "serve", "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True, env=env)
    url = urllib.parse.urlsplit(p.stdout.readline().strip())
    return p, url.hostname, url.port


def get(conn, path, host):
    conn.request("GET", path, headers={"Host": host})
    r = conn.getresponse()
    body = r.read()
    assert r.status == 200, (path, r.status, body[:200])
    return body


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--out")
    a = ap.parse_args()
    boardctl, flashtool = os.path.join(a.bin, "boardctl"), os.path.join(a.bin, "flashtool")
    library = os.path.join(a.bin, "FlashAgentX64.so")
    work = tempfile.mkdtemp(prefix="boardkit-serve-bench-")
    env = dict(os.environ, BOARDKIT_BOARD=os.path.join(work, "unused"), BOARDKIT_LOCK_WAIT_MS="120000")
    results = {"load_before": os.getloadavg()[0]}
    try:
        board = os.path.join(work, "board")
        subprocess.run([boardctl, "--board", board, "board", "init"], check=True, env=env)
        process_runs = max(30, 5 * a.runs)
        samples = []
        for _ in range(process_runs):
            t = time.perf_counter()
            subprocess.run([boardctl, "--board", board, "--json", "sensors"], check=True, env=env,
                           stdout=subprocess.DEVNULL)
            samples.append(time.perf_counter() - t)
        results["process"] = median_spread(samples)

        server, host, port = start_serve(boardctl, board, env)
        hostport = f"{host}:{port}"
        try:
            requests = max(300, 50 * a.runs)
            conn = http.client.HTTPConnection(host, port)
            get(conn, "/api/sensors", hostport)  # the first read of the board
            samples = []
            for _ in range(requests):
                t = time.perf_counter()
                get(conn, "/api/sensors", hostport)
                samples.append(time.perf_counter() - t)
            conn.close()
            results["api_keep_alive"] = median_spread(samples)
            samples = []
            for _ in range(requests // 3):
                t = time.perf_counter()
                c = http.client.HTTPConnection(host, port)
                get(c, "/api/sensors", hostport)
                c.close()
                samples.append(time.perf_counter() - t)
            results["api_new_connection"] = median_spread(samples)

            # The page beside a flash update.
            old = open(os.path.join(board, "flash.bin"), "rb").read()
            caps = []
            for name, image in (("new", changed_image(old, 1)), ("old", old)):
                rom, cap = os.path.join(work, name + ".rom"), os.path.join(work, name + ".cap")
                open(rom, "wb").write(image)
                subprocess.run([flashtool, "--board", os.path.join(work, "template"), "--library", library,
                                "capsule", "build", rom, cap], check=True, env=env, capture_output=True)
                caps.append(cap)
            conn = http.client.HTTPConnection(host, port)
            get(conn, "/api/live", hostport)
            done = threading.Event()
            latencies = {"/api/live": [], "/": []}
            waited = [0]

            def poll():
                c = http.client.HTTPConnection(host, port)
                while not done.is_set():
                    for path in latencies:
                        t = time.perf_counter()
                        body = get(c, path, hostport)
                        latencies[path].append(time.perf_counter() - t)
                        if path == "/api/live":
                            waited[0] = max(waited[0], json.loads(body).get("waiting_ms", 0))
                    time.sleep(0.05)  # about the page's own pace
                c.close()

            poller = threading.Thread(target=poll)
            poller.start()
            t = time.perf_counter()
            updates = 6  # every block of the BIOS regions changed, and back, three times
            for n in range(updates):
                subprocess.run([flashtool, "--board", board, "--library", library, "update", caps[n % 2], "--yes"],
                               check=True, env=env, capture_output=True)
            update_s = time.perf_counter() - t
            done.set()
            poller.join()
            results["beside_update"] = {
                "update_s": update_s, "updates": updates,
                "live_max_s": max(latencies["/api/live"]), "live_median_s": statistics.median(latencies["/api/live"]),
                "page_max_s": max(latencies["/"]), "requests": len(latencies["/api/live"]) + len(latencies["/"]),
                "longest_wait_reported_ms": waited[0]}
        finally:
            server.terminate()
            server.wait(timeout=60)
        results["load_after"] = os.getloadavg()[0]
        ratio = results["api_keep_alive"]["median_s"] / results["process"]["median_s"]
        ratio_new = results["api_new_connection"]["median_s"] / results["process"]["median_s"]
        results["ratio_keep_alive"], results["ratio_new_connection"] = ratio, ratio_new
        p, k, n, u = results["process"], results["api_keep_alive"], results["api_new_connection"], results["beside_update"]
        print("\nboardctl serve")
        print("| Case | median (min-max) ms | ratio to the process |")
        print("|---|---|---|")
        print(f"| `boardctl --json sensors` process | {p['median_s']*1e3:.2f} ({p['min_s']*1e3:.2f}-{p['max_s']*1e3:.2f}) | 1 |")
        print(f"| GET /api/sensors, kept-alive connection | {k['median_s']*1e3:.3f} ({k['min_s']*1e3:.3f}-{k['max_s']*1e3:.3f}) | {ratio:.3f} |")
        print(f"| GET /api/sensors, new connection | {n['median_s']*1e3:.3f} ({n['min_s']*1e3:.3f}-{n['max_s']*1e3:.3f}) | {ratio_new:.3f} |")
        print(f"\nbeside {u['updates']} `flashtool update`s (all blocks, {u['update_s']:.2f} s): {u['requests']} requests, "
              f"GET /api/live slowest {u['live_max_s']*1e3:.1f} ms (median {u['live_median_s']*1e3:.2f} ms), "
              f"GET / slowest {u['page_max_s']*1e3:.1f} ms; the board kept the sampler waiting up to "
              f"{u['longest_wait_reported_ms']} ms")
        if a.out:
            json.dump(results, open(a.out, "w"), indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
