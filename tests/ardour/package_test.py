#!/usr/bin/python3
"""The Debian packages from scripts/package.sh, installed on this machine:
dpkg -i of quillmere-cpu, found by Ardour's scanner on its default Linux VST
path and by quillmere-info from /usr/bin, replaced by quillmere-cuda (they
conflict), removed with dpkg -r, and nothing of either left behind.

It changes the system's /usr, so it runs as root only (as CI does) and
skips, saying why, for anyone else; a package of Quillmere installed
before the test is also a reason to skip, not to touch it.

usage: package_test.py --source DIR --build DIR
Exits 0 on success, 77 when skipped, 1 on a failed check.
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

import ardourhost as host

SKIPPED = 77
PACKAGES = ("quillmere-cpu", "quillmere-cuda")
SYSTEM_PATHS = ("/usr/lib/lxvst/quillmere-*", "/usr/lib/lv2/quillmere.lv2", "/usr/bin/quillmere-*", "/usr/share/doc/quillmere*")


def run(cmd, env=None):
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(f"$ {' '.join(cmd)}  -> exit {proc.returncode}\n{proc.stdout.rstrip()}")
    return proc


def installed(package):
    proc = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True)
    return proc.returncode == 0 and "install ok installed" in proc.stdout


def left_behind():
    return sorted(path for pattern in SYSTEM_PATHS for path in glob.glob(pattern))


def ardour_default_path_finds(work):
    """Ardour's scanner on the packaged plug-in, then Ardour with a fresh
    configuration and no LXVST_PATH (its default path): [(id, name, path)]."""
    env = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"), XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("LXVST_PATH", None)
    env.pop("DISPLAY", None)
    for plugin in sorted(glob.glob("/usr/lib/lxvst/quillmere-*.so")):
        step = host.scan(plugin, env["XDG_CACHE_HOME"])
        print(f"$ {host.SCANNER} -f -v {plugin}  -> exit {step.returncode}")
    session = tempfile.mkdtemp(prefix="session-", dir=work)
    shutil.rmtree(session)
    proc = run(["timeout", str(host.STEP_TIMEOUT), host.LUA_SESSION, os.path.join(host.LUA, "list_plugins.lua"), session],
               env=env)
    path = re.findall(r"^LXVST-PATH (.*)$", proc.stdout, re.M)
    return path[0] if path else "", [tuple(m) for m in re.findall(r"^LXVST (\d+)\|([^|]*)\|(.*)$", proc.stdout, re.M)]


def check_installed(f, flavour, work):
    other = "cuda" if flavour == "cpu" else "cpu"
    f.check(installed(f"quillmere-{flavour}") and not installed(f"quillmere-{other}"),
            f"{flavour}: dpkg has quillmere-{flavour} installed and not quillmere-{other}")
    plugins = sorted(glob.glob("/usr/lib/lxvst/quillmere-*"))
    f.check(plugins == [f"/usr/lib/lxvst/quillmere-{flavour}.so"], f"{flavour}: /usr/lib/lxvst holds one flavour ({plugins})")
    lv2 = run(["lv2info", "https://quillmere.example/plugins/quillmere"], env=dict(os.environ, LV2_PATH="/usr/lib/lv2"))
    f.check(lv2.returncode == 0 and "/usr/lib/lv2/quillmere.lv2/" in lv2.stdout,
            f"{flavour}: lv2info finds the packaged LV2 bundle in /usr/lib/lv2")
    for path in ("/usr/bin/quillmere-info", "/usr/bin/quillmere-render", "/usr/bin/quillmere-host"):
        f.check(os.access(path, os.X_OK), f"{flavour}: {path} installed")
    for doc in ("README.md", "user-guide.md"):
        f.check(os.path.isfile(f"/usr/share/doc/quillmere/{doc}"), f"{flavour}: /usr/share/doc/quillmere/{doc} installed")
    info = run(["/usr/bin/quillmere-info", f"/usr/lib/lxvst/quillmere-{flavour}.so"],
               env=dict(os.environ, QUILLMERE_HOST_GPU="devices=0", DISPLAY=""))
    f.check(info.returncode == 0 and re.search(r"^Name: +Quillmere$", info.stdout, re.M) is not None,
            f"{flavour}: the packaged quillmere-info reads the packaged plug-in")
    lxvst_path, found = ardour_default_path_finds(work)
    f.check("/usr/lib/lxvst" in lxvst_path.split(":"), f"{flavour}: Ardour's default Linux VST path has /usr/lib/lxvst ({lxvst_path})")
    ours = [p for p in found if p[0] == str(host.UNIQUE_ID)]
    f.check(ours == [(str(host.UNIQUE_ID), "Quillmere", f"/usr/lib/lxvst/quillmere-{flavour}.so")],
            f"{flavour}: Ardour on its default path lists exactly the packaged Quillmere ({ours})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    args = ap.parse_args()
    if os.geteuid() != 0:
        print("SKIPPED: installing a Debian package needs root (dpkg -i); CI runs this test as root")
        return SKIPPED
    before = [p for p in PACKAGES if installed(p)] + left_behind()
    if before:
        print(f"SKIPPED: Quillmere is installed system-wide already ({before}); this test leaves it alone")
        return SKIPPED
    host.require_ardour()
    f = host.Failures()
    work = host.work_dir("package")
    dist = os.path.join(work, "dist")
    try:
        made = run(["bash", os.path.join(args.source, "scripts", "package.sh"), "--build-dir", args.build, "--no-build",
                    "--dist", dist])
        f.check(made.returncode == 0, "scripts/package.sh builds the packages, lintian finds no error")
        debs = {p: glob.glob(os.path.join(dist, f"{p}_*.deb")) for p in PACKAGES}
        if not f.check(len(debs["quillmere-cpu"]) == 1, f"dist holds quillmere-cpu ({os.listdir(dist) if os.path.isdir(dist) else []})"):
            f.finish(work)
        depends = run(["dpkg-deb", "-f", debs["quillmere-cpu"][0], "Depends"]).stdout
        f.check("libc6" in depends and "libsndfile1" in depends, f"the dependencies come from the libraries ({depends.strip()})")
        f.check(run(["dpkg", "-i", debs["quillmere-cpu"][0]]).returncode == 0, "dpkg -i quillmere-cpu succeeds")
        check_installed(f, "cpu", work)
        if debs["quillmere-cuda"]:
            f.check(run(["dpkg", "-i", debs["quillmere-cuda"][0]]).returncode == 0,
                    "dpkg -i quillmere-cuda succeeds, replacing quillmere-cpu")
            check_installed(f, "cuda", work)
        for package in PACKAGES:
            if installed(package):
                f.check(run(["dpkg", "-r", package]).returncode == 0, f"dpkg -r {package} succeeds")
        f.check(left_behind() == [], f"dpkg -r leaves nothing of Quillmere in /usr ({left_behind()})")
        f.check(not any(installed(p) for p in PACKAGES), "dpkg lists neither package as installed")
    finally:
        for package in PACKAGES:
            if installed(package):
                subprocess.run(["dpkg", "--purge", package], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    f.finish(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
