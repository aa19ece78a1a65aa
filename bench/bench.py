"""The benchmark behind scripts/bench.sh: flashtool and boardctl against flashrom and their own floors."""
import argparse
import json
import os
import platform
import re
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BLOCK = 0x1000
FLASH = 16 << 20
# The regions an update writes (all but ME and the two NVRAM stores), from flash_layout.h.
BIOS_FIRST, BIOS_END = 0x530000, 0x1000000


def timed(cmd, env=None):
    """Wall seconds and peak resident KiB of one run. The peak is GNU time's (the figure
    `/usr/bin/time -v` reports), taken in a small process of its own so that this script's
    memory does not count; the wall clock is ours, finer than time's 10 ms."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        with tempfile.TemporaryFile("w+b") as err:  # a file: Wine's processes would keep a pipe open
            out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd, stdout=subprocess.DEVNULL,
                                 stderr=err, env=env)
            wall = time.perf_counter() - start
            err.seek(0)
            errors = err.read()
        if out.returncode != 0:
            raise SystemExit(f"bench: {' '.join(cmd)} failed ({out.returncode}):\n{errors[-2000:].decode()}")
        return wall, int(peak.read().split()[-1])


def series(prepare, cmd, runs, env=None):
    walls, rss = [], []
    for _ in range(runs):
        if prepare:
            prepare()
        w, r = timed(cmd, env)
        walls.append(w)
        rss.append(r)
    return {"median_s": statistics.median(walls), "min_s": min(walls), "max_s": max(walls),
            "peak_rss_mib": max(rss) / 1024.0}


def instructions(prepare, cmd, env=None):
    """Instructions one run executes (valgrind's callgrind count), which the machine's load
    does not change as it changes wall times; None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    if prepare:
        prepare()
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, env=env)
    found = re.search(r"Collected : (\d+)", out.stderr)
    return int(found.group(1)) if out.returncode == 0 and found else None


# A host's poll: eight sensors of group 0x06 (temperatures, fans, voltages).
POLL_ITEMS = ["06030012", "06030015", "06030014", "06040013", "06040073", "06020011", "06020061", "06020062"]


def poll_us(cmd, env, runs):
    """Median microseconds per GetItem of the tuning host's poll (its own count, in steady state)."""
    figures = []
    for _ in range(runs):
        # Into a file, not a pipe: Wine's own processes outlive the program and keep its pipes.
        with tempfile.TemporaryFile("w+") as out:
            code = subprocess.run(cmd, stdout=out, stderr=subprocess.STDOUT, env=env).returncode
            out.seek(0)
            text = out.read()
        found = re.search(r"poll: \d+ gets, ([0-9.]+) us per get", text)
        if code != 0 or not found:
            raise SystemExit(f"bench: {' '.join(cmd)} failed ({code}):\n{text[-2000:]}")
        figures.append(float(found.group(1)))
    return {"median_us": statistics.median(figures), "min_us": min(figures), "max_us": max(figures)}


def windows_cases(a, work, template, cap10, ft_update, cases):
    """The Windows programs under Wine on a named board (BOARDKIT_BOARD) against the same in
    memory, and the 32-bit flash program's update against the native one; skipped without
    the win32 build or Wine."""
    win_bin = os.path.join(a.win32_bin, "")
    host, tool = os.path.join(win_bin, "plain_tuning_host.exe"), os.path.join(win_bin, "plain_flash_tool.exe")
    native_host = os.path.join(a.bin, "plain_tuning_host")
    if not (os.path.exists(host) and os.path.exists(tool) and shutil.which("wine")):
        print("bench: no win32 build or no wine: the Windows cases are left out")
        return
    prefix = os.path.join(os.path.dirname(os.path.normpath(win_bin)), "wineprefix")
    wenv = dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    wenv.pop("BOARDKIT_BOARD_IN_MEMORY", None)
    subprocess.run(["sh", os.path.join(ROOT, "tests", "windows", "wine_prefix.sh")], check=True, env=wenv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # One server for every run, as on a desktop where Wine is already up.
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=wenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        named = os.path.join(work, "wine-board")
        shutil.copytree(template, named)
        poll = ["wine", host, "poll", "100"] + POLL_ITEMS
        named_env = dict(wenv, BOARDKIT_BOARD=named)
        mem_env = dict(wenv, BOARDKIT_BOARD_IN_MEMORY="1")
        os.chdir(win_bin)  # the DLLs lie beside the programs
        cases["wine poll"] = {"named": poll_us(poll, named_env, a.runs), "memory": poll_us(poll, mem_env, a.runs)}
        if os.path.exists(native_host):
            nenv = dict(os.environ, BOARDKIT_BOARD=os.path.join(work, "native-host-board"))
            shutil.copytree(template, nenv["BOARDKIT_BOARD"])
            nmem = dict(os.environ, BOARDKIT_BOARD_IN_MEMORY="1")
            nhost = [native_host, "poll", "100"] + POLL_ITEMS
            cases["native poll"] = {"named": poll_us(nhost, nenv, a.runs), "memory": poll_us(nhost, nmem, a.runs)}
        board = os.path.join(work, "wine-update")

        def reset():
            shutil.rmtree(board, ignore_errors=True)
            shutil.copytree(template, board)

        cap = "Z:" + cap10.replace("/", "\\")
        uenv = dict(wenv, BOARDKIT_BOARD=board)
        load = series(reset, ["wine", tool, cap, "--load-only"], a.runs, uenv)
        update = series(reset, ["wine", tool, cap], a.runs, uenv)
        cases["wine update 10%"] = {"load_only": load, "update": update, "native": ft_update}
    finally:
        os.chdir(ROOT)
        subprocess.run(["wineserver", "-k"], env=wenv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        server.wait()


def programmer_series(prepare, boardctl, board, args, runs):
    """flashrom through `boardctl board programmer` on a board reset before each run: the wall
    time of flashrom itself, and up to the session's save after it disconnected; the peak
    resident memory of flashrom and of the programmer."""
    walls, saved, rss, served_rss = [], [], [], []
    for _ in range(runs):
        prepare()
        with tempfile.NamedTemporaryFile("r") as peak:
            server = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, boardctl, "--board", board,
                                       "board", "programmer"], stdout=subprocess.PIPE, text=True,
                                      start_new_session=True)
            first = server.stdout.readline().split()
            start = time.perf_counter()
            w, r = timed(first[:3] + args)
            for line in server.stdout:
                if "disconnected" in line:
                    break
            saved.append(time.perf_counter() - start)
            os.killpg(server.pid, signal.SIGINT)
            server.communicate()
            served_rss.append(int(peak.read().split()[-1]))
        walls.append(w)
        rss.append(r)
    return {"median_s": statistics.median(walls), "min_s": min(walls), "max_s": max(walls),
            "peak_rss_mib": max(rss) / 1024.0, "until_saved_median_s": statistics.median(saved),
            "programmer_peak_rss_mib": max(served_rss) / 1024.0}


def differing_blocks(a, b):
    return sum(1 for at in range(0, FLASH, BLOCK) if a[at:at + BLOCK] != b[at:at + BLOCK])


def changed_image(old, every):
    """The installed image with one byte changed in every `every`-th block of the BIOS regions."""
    new = bytearray(old)
    if every:
        for n, at in enumerate(range(BIOS_FIRST, BIOS_END, BLOCK)):
            if n % every == 0:
                new[at + 0x800] ^= 0xFF
    return bytes(new)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--out", required=True)
    p.add_argument("--no-instructions", action="store_true", help="skip the callgrind counts")
    p.add_argument("--win32-bin", default=os.path.join(ROOT, "build-win32", "bin"),
                   help="bin/ of the win32 build, for the Windows programs under Wine")
    a = p.parse_args()
    a.bin, a.win32_bin = os.path.abspath(a.bin), os.path.abspath(a.win32_bin)
    flashtool, boardctl = os.path.join(a.bin, "flashtool"), os.path.join(a.bin, "boardctl")
    library = os.path.join(a.bin, "FlashAgentX64.so")
    work = tempfile.mkdtemp(prefix="boardkit-bench-")
    env = dict(os.environ, BOARDKIT_BOARD=os.path.join(work, "unused"))
    try:
        template = os.path.join(work, "template")
        board = os.path.join(work, "board")
        subprocess.run([boardctl, "--board", template, "board", "init"], check=True, env=env)
        subprocess.run([boardctl, "--board", template, "set", "Fast Boot", "1", "--save"], check=True, env=env,
                       capture_output=True)
        old = open(os.path.join(template, "flash.bin"), "rb").read()
        open(os.path.join(work, "old.rom"), "wb").write(old)

        def reset_board():
            shutil.rmtree(board, ignore_errors=True)
            shutil.copytree(template, board)

        def reset_emulated():
            shutil.copyfile(os.path.join(work, "old.rom"), os.path.join(work, "emulated.rom"))

        ft = [flashtool, "--board", board, "--library", library]
        fr = ["flashrom", "-p", "dummy:emulate=W25Q128FV,image=" + os.path.join(work, "emulated.rom")]
        results = {"machine": {"cpu": cpu_name(), "cores": os.cpu_count(), "kernel": platform.release(),
                               "python": platform.python_version(), "load_before": os.getloadavg()[0]},
                   "runs": a.runs, "cases": {}}
        cases = results["cases"]
        for name, every in (("10%", 10), ("all", 1), ("none", 0)):
            new = changed_image(old, every)
            rom, cap = os.path.join(work, f"new-{name}.rom"), os.path.join(work, f"new-{name}.cap")
            open(rom, "wb").write(new)
            subprocess.run([flashtool, "--board", template, "--library", library, "capsule", "build", rom, cap],
                           check=True, env=env,
                           capture_output=True)
            ours = series(reset_board, ft + ["update", cap, "--yes"], a.runs, env)
            theirs = series(reset_emulated, fr + ["-w", rom], a.runs)
            ours["ops"], theirs["ops"] = flashtool_ops(ft, cap, reset_board, env), flashrom_ops(fr, rom, reset_emulated)
            cases[f"update {name}"] = {"flashtool": ours, "flashrom": theirs, "differing_blocks": differing_blocks(old, new)}
        cap10 = os.path.join(work, "new-10%.cap")
        windows_cases(a, work, template, cap10, cases["update 10%"]["flashtool"], cases)
        reset_board()
        reset_emulated()
        cases["check"] = {"flashtool": series(None, ft + ["check", cap10], a.runs, env),
                          "flashrom": series(None, fr + ["-v", os.path.join(work, "old.rom")], a.runs)}
        cases["read"] = {"flashtool": series(None, ft + ["read", os.path.join(work, "read.rom"), "--force"], a.runs, env),
                         "flashrom": series(lambda: remove(os.path.join(work, "read-fr.rom")),
                                            fr + ["-r", os.path.join(work, "read-fr.rom")], a.runs)}
        # flashrom on the board's chip through `boardctl board programmer`, against flashrom on
        # its own emulator of a chip of the same size (the cases above).
        cases["programmer read"] = {
            "programmer": programmer_series(lambda: (reset_board(), remove(os.path.join(work, "read-pg.rom"))),
                                            boardctl, board, ["-r", os.path.join(work, "read-pg.rom")], a.runs),
            "flashrom": cases["read"]["flashrom"]}
        cases["programmer write 10%"] = {
            "programmer": programmer_series(reset_board, boardctl, board, ["-w", os.path.join(work, "new-10%.rom")],
                                            a.runs),
            "flashrom": cases["update 10%"]["flashrom"]}
        cases["flashtool version"] = {"flashtool": series(None, ft + ["version"], a.runs, env)}
        bc = [boardctl, "--board", board]
        cases["boardctl get"] = {"boardctl": series(None, bc + ["get", "Fast Boot"], a.runs, env)}
        cases["boardctl sensors"] = {"boardctl": series(None, bc + ["sensors"], a.runs, env)}
        cases["boardctl --version"] = {"boardctl": series(None, [boardctl, "--version"], a.runs, env)}
        lines = 20000
        script = os.path.join(work, "script.txt")
        open(script, "w").write('get "Fast Boot"\n' * lines)
        one = os.path.join(work, "one.txt")
        open(one, "w").write('get "Fast Boot"\n')
        many = series(None, bc + ["script", script], a.runs, env)
        single = series(None, bc + ["script", one], a.runs, env)
        per_line_us = (many["median_s"] - single["median_s"]) / (lines - 1) * 1e6
        cases["boardctl script"] = {"boardctl": many, "lines": lines, "per_line_us": per_line_us}
        if not a.no_instructions:
            counted = {"update 10%": (reset_board, ft + ["update", os.path.join(work, "new-10%.cap"), "--yes"]),
                       "update none": (reset_board, ft + ["update", os.path.join(work, "new-none.cap"), "--yes"]),
                       "check": (reset_board, ft + ["check", cap10]),
                       "read": (None, ft + ["read", os.path.join(work, "read.rom"), "--force"]),
                       "flashtool version": (None, ft + ["version"]),
                       "boardctl get": (None, bc + ["get", "Fast Boot"]),
                       "boardctl sensors": (None, bc + ["sensors"]),
                       "boardctl --version": (None, [boardctl, "--version"])}
            for name, (prepare, cmd) in counted.items():
                tool = next(iter(cases[name]))
                cases[name][tool]["instructions"] = instructions(prepare, cmd, env)
        results["machine"]["load_after"] = os.getloadavg()[0]
        json.dump(results, open(a.out, "w"), indent=1)
        print_table(results)
        print(f"\nJSON: {a.out}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def remove(path):
    if os.path.exists(path):
        os.remove(path)


def flashtool_ops(ft, cap, reset, env):
    """Erases and programs of one update, from the board's trace."""
    reset()
    trace = ft[2] + ".trace"
    subprocess.run(ft + ["--trace", trace, "--force", "update", cap, "--yes"], check=True, env=env, capture_output=True)
    erases = programs = calls = 0
    for line in open(trace):
        record = json.loads(line)
        what = record.get("op", "")
        if what == "flash.erase":
            erases += 1
        elif what == "flash.program":
            programs += 1
        if record.get("kind") == "hwax":
            calls += 1
    os.remove(trace)
    return {"erases": erases, "programs": programs, "driver_calls": calls}


def flashrom_ops(fr, rom, reset):
    reset()
    out = subprocess.run(fr + ["-w", rom, "-V"], capture_output=True, text=True, check=True).stdout
    codes = re.findall(r"0x[0-9a-f]+-0x[0-9a-f]+:([SEW]+)", out)
    return {"erases": sum(c.count("E") for c in codes), "programs": sum(c.count("W") for c in codes)}


def cpu_name():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor()


def print_table(r):
    c = r["cases"]
    def mi(o):
        n = o.get("instructions")
        return f"{n / 1e6:>9.1f}" if n else f"{'':>9}"
    floor_ft = c["flashtool version"]["flashtool"]["median_s"]
    floor_bc = c["boardctl --version"]["boardctl"]["median_s"]
    m = r["machine"]
    print(f"machine: {m['cpu']}, {m['cores']} cores, load average {m['load_before']:.1f} before and "
          f"{m['load_after']:.1f} after; {r['runs']} runs each\n")
    print(f"{'case':<20} {'ours median (min-max) s':>26} {'MiB':>6} {'flashrom median s':>18} {'MiB':>6} "
          f"{'ratio':>6} {'x floor':>8} {'M instr':>9}  erases/programs (differing blocks)")
    for name in ("update 10%", "update all", "update none", "check", "read"):
        o, t = c[name]["flashtool"], c[name]["flashrom"]
        ops = ""
        if "ops" in o:
            ops = (f"ours {o['ops']['erases']}/{o['ops']['programs']}, flashrom {t['ops']['erases']}/"
                   f"{t['ops']['programs']} ({c[name]['differing_blocks']})")
        print(f"{'flashtool ' + name:<20} {o['median_s']:>8.4f} ({o['min_s']:.4f}-{o['max_s']:.4f}) {o['peak_rss_mib']:>7.1f} "
              f"{t['median_s']:>18.3f} {t['peak_rss_mib']:>6.1f} {o['median_s'] / t['median_s']:>6.3f} "
              f"{o['median_s'] / floor_ft:>8.2f} {mi(o)}  {ops}")
    for name in ("programmer read", "programmer write 10%"):
        if name not in c:
            continue
        o, t = c[name]["programmer"], c[name]["flashrom"]
        print(f"{name:<20} {o['median_s']:>8.4f} ({o['min_s']:.4f}-{o['max_s']:.4f}) {o['peak_rss_mib']:>7.1f} "
              f"{t['median_s']:>18.3f} {t['peak_rss_mib']:>6.1f} {o['median_s'] / t['median_s']:>6.3f}   "
              f"until saved {o['until_saved_median_s']:.3f} s, programmer {o['programmer_peak_rss_mib']:.1f} MiB")
    v = c["flashtool version"]["flashtool"]
    print(f"{'flashtool version':<20} {v['median_s']:>8.4f} ({v['min_s']:.4f}-{v['max_s']:.4f}) {v['peak_rss_mib']:>7.1f} "
          f"{'':>18} {'':>6} {'':>6} {1:>8.2f} {mi(v)}")
    for name in ("boardctl get", "boardctl sensors", "boardctl --version"):
        o = c[name]["boardctl"]
        print(f"{name:<20} {o['median_s']:>8.4f} ({o['min_s']:.4f}-{o['max_s']:.4f}) {o['peak_rss_mib']:>7.1f} "
              f"{'':>18} {'':>6} {'':>6} {o['median_s'] / floor_bc:>8.2f} {mi(o)}")
    s = c["boardctl script"]
    print(f"{'boardctl script':<20} {s['per_line_us']:>8.2f} us per get line ({s['lines']} lines, "
          f"{s['boardctl']['peak_rss_mib']:.1f} MiB)")
    for name in ("wine poll", "native poll"):
        if name in c:
            n, m = c[name]["named"], c[name]["memory"]
            print(f"{name:<20} named board {n['median_us']:.2f} us per GetItem ({n['min_us']:.2f}-{n['max_us']:.2f}), "
                  f"in memory {m['median_us']:.2f} us: {n['median_us'] / m['median_us']:.2f} x")
    if "wine update 10%" in c:
        w = c["wine update 10%"]
        beyond = w["update"]["median_s"] - w["load_only"]["median_s"]
        print(f"{'wine update 10%':<20} {w['update']['median_s']:.3f} s ({w['update']['peak_rss_mib']:.1f} MiB), load only "
              f"{w['load_only']['median_s']:.3f} s ({w['load_only']['peak_rss_mib']:.1f} MiB): {beyond:.3f} s beyond, "
              f"{beyond / w['native']['median_s']:.2f} x the native update ({w['native']['median_s']:.3f} s)")


if __name__ == "__main__":
    main()
