#!/usr/bin/python3
"""The installers: scripts/install-plugin.sh into a temporary HOME, found by
Ardour through its LXVST_PATH (the LV2 bundle in ~/.lv2 by lv2info), one
flavour at a time, removed again by scripts/uninstall-plugin.sh; and
`cmake --install` into a DESTDIR.

usage: install_test.py user_install|cmake_install --source DIR --build DIR --cpu SO [--cuda SO]
Exits 0 on success, 1 on a failed check or when Ardour is missing.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

import ardourhost as host


def run(cmd, env=None, cwd=None):
    proc = subprocess.run(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(f"$ {' '.join(cmd)}  -> exit {proc.returncode}\n{proc.stdout.rstrip()}")
    return proc


def ardour_finds(home, env):
    """Scan every .so in ~/.vst with Ardour's scanner (what Ardour's "Scan for
    plug-ins" does), then ask Ardour, pointed at ~/.vst through LXVST_PATH
    with a fresh configuration, which Linux VSTs it knows: [(id, name, path)]."""
    vst = os.path.join(home, ".vst")
    for name in sorted(os.listdir(vst)):
        if name.endswith(".so"):
            step = host.scan(os.path.join(vst, name), env["XDG_CACHE_HOME"])
            print(f"$ {host.SCANNER} -f -v ~/.vst/{name}  -> exit {step.returncode}")
    list_env = dict(env, LXVST_PATH=vst)
    list_env.pop("DISPLAY", None)
    session = tempfile.mkdtemp(prefix="session-", dir=home)
    shutil.rmtree(session)
    proc = run(["timeout", str(host.STEP_TIMEOUT), host.LUA_SESSION, os.path.join(host.LUA, "list_plugins.lua"), session],
               env=list_env)
    return [tuple(m) for m in re.findall(r"^LXVST (\d+)\|([^|]*)\|(.*)$", proc.stdout, re.M)]


def installed_files(home):
    found = []
    for folder in (".vst", ".local/bin", ".lv2"):
        path = os.path.join(home, folder)
        if os.path.isdir(path):
            found += [os.path.join(folder, n) for n in sorted(os.listdir(path)) if n.startswith("quillmere")]
    return found


def same_file(a, b):
    return os.path.isfile(a) and os.path.isfile(b) and open(a, "rb").read() == open(b, "rb").read()


def lv2_bundle_checks(f, bundle, built, what):
    """The bundle holds the built flavour's three files and lv2info finds it."""
    for name in ("manifest.ttl", "quillmere.ttl", "quillmere.so"):
        f.check(same_file(os.path.join(bundle, name), os.path.join(built, name)),
                f"{what}: {bundle}/{name} is the built {os.path.basename(os.path.dirname(built))} flavour's")
    info = run(["lv2info", "https://quillmere.example/plugins/quillmere"],
               env=dict(os.environ, LV2_PATH=os.path.dirname(bundle)))
    f.check(info.returncode == 0 and "reported by port 4" in info.stdout, f"{what}: lv2info finds the installed bundle")


def case_user_install(f, args):
    home = host.work_dir("home")
    env = dict(os.environ, HOME=home, XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"))
    script = os.path.join(args.source, "scripts")
    install = [os.path.join(script, "install-plugin.sh"), "--build-dir", args.build, "--no-build"]
    tools_built = [os.path.basename(t) for t in args.tool]

    def expect_flavour(flavour):
        other = "cuda" if flavour == "cpu" else "cpu"
        files = installed_files(home)
        f.check(f".vst/quillmere-{flavour}.so" in files and f".vst/quillmere-{other}.so" not in files,
                f"{flavour}: ~/.vst holds quillmere-{flavour}.so and not the other flavour ({files})")
        found = ardour_finds(home, env)
        ours = [p for p in found if p[0] == str(host.UNIQUE_ID)]
        f.check(len(ours) == 1 and ours[0][1] == "Quillmere"
                and ours[0][2] == os.path.join(home, ".vst", f"quillmere-{flavour}.so"),
                f"{flavour}: Ardour (LXVST_PATH=~/.vst) lists exactly one Quillmere, the {flavour} flavour ({ours})")
        lv2_bundle_checks(f, os.path.join(home, ".lv2", "quillmere.lv2"),
                          os.path.join(args.build, "lv2", flavour, "quillmere.lv2"), flavour)

    os.makedirs(os.path.join(home, ".vst"))
    neighbour = os.path.join(home, ".vst", "another-plugin.so")  # the user's other plug-ins stay
    open(neighbour, "w").close()
    first = run(install, env=env)
    f.check(first.returncode == 0, "default install succeeds")
    expect_flavour("cpu")
    said = first.stdout.rstrip().splitlines()
    f.check(any(line == f"install-plugin: done: the cpu flavour is {home}/.vst/quillmere-cpu.so" for line in said),
            "the installer ends saying where the plug-in went")
    f.check(said[-2:] == [f"install-plugin: {home}/.local/bin is not on your PATH: run the tools as "
                          f"{home}/.local/bin/quillmere-render (and so on), or add",
                          'install-plugin:   export PATH="$HOME/.local/bin:$PATH"  to ~/.profile and log in again'],
            f"the installer's last lines say how to reach the tools off the PATH ({said[-2:]})")
    on_path = run(install, env=dict(env, PATH=os.path.join(home, ".local", "bin") + ":" + env["PATH"]))
    f.check(on_path.stdout.rstrip().splitlines()[-1:] == [
        "install-plugin: the tools are on your PATH: quillmere-info, quillmere-render, quillmere-host (each with --help)"],
        "with ~/.local/bin on the PATH the installer says the tools are there")
    for tool in tools_built:
        f.check(os.access(os.path.join(home, ".local", "bin", tool), os.X_OK), f"~/.local/bin/{tool} installed")
    if "quillmere-info" in tools_built:
        info = run([os.path.join(home, ".local", "bin", "quillmere-info"), os.path.join(home, ".vst", "quillmere-cpu.so")],
                   env=env)
        f.check(info.returncode == 0 and "Quillmere" in info.stdout, "installed quillmere-info reads the installed plug-in")

    if args.cuda:
        # Without --no-build: the installer checks the build tree for the CUDA
        # target (under pipefail) and builds what is missing, as a user runs it.
        cuda = run([os.path.join(script, "install-plugin.sh"), "--build-dir", args.build, "--cuda"], env=env)
        f.check(cuda.returncode == 0, "--cuda install (checking and building the tree) succeeds")
        f.check(f"install-plugin: done: the cuda flavour is {home}/.vst/quillmere-cuda.so" in cuda.stdout,
                "the CUDA install says where the plug-in went")
        expect_flavour("cuda")
        f.check(run(install + ["--cpu"], env=env).returncode == 0, "--cpu install after --cuda succeeds")
        expect_flavour("cpu")
    else:
        refused = run(install + ["--cuda"], env=env)
        f.check(refused.returncode != 0 and "CUDA" in refused.stdout, "--cuda without a CUDA build is refused")
        expect_flavour("cpu")

    f.check(run([os.path.join(script, "uninstall-plugin.sh")], env=env).returncode == 0, "uninstall succeeds")
    f.check(installed_files(home) == [], f"uninstall leaves no Quillmere file ({installed_files(home)})")
    f.check(os.path.exists(neighbour), "uninstall leaves the other plug-ins in ~/.vst alone")
    again = run([os.path.join(script, "uninstall-plugin.sh")], env=env)
    f.check(again.returncode == 0 and "not installed" in again.stdout, "a second uninstall says there is nothing to remove")
    return home


def cmake_cache_value(build, key):
    m = re.search(rf"^{key}:\w+=(.*)$", open(os.path.join(build, "CMakeCache.txt")).read(), re.M)
    return m.group(1) if m else None


def case_cmake_install(f, args):
    dest = host.work_dir("destdir")
    env = dict(os.environ, DESTDIR=dest)
    vst = os.path.join(dest, "usr", "local", "lib", "vst")
    flavour = cmake_cache_value(args.build, "QUILLMERE_INSTALL_FLAVOUR") or "cpu"
    other = "cuda" if flavour == "cpu" else "cpu"
    os.makedirs(vst)
    open(os.path.join(vst, f"quillmere-{other}.so"), "w").close()  # an earlier install of the other flavour

    f.check(run(["cmake", "--install", args.build, "--prefix", "/usr/local"], env=env).returncode == 0,
            "cmake --install --prefix /usr/local into DESTDIR succeeds")
    present = sorted(os.listdir(vst))
    f.check(present == [f"quillmere-{flavour}.so"],
            f"<prefix>/lib/vst holds only the {flavour} flavour, the other one removed ({present})")
    for tool in map(os.path.basename, args.tool):
        f.check(os.access(os.path.join(dest, "usr", "local", "bin", tool), os.X_OK), f"<prefix>/bin/{tool} installed")
    lv2_bundle_checks(f, os.path.join(dest, "usr", "local", "lib", "lv2", "quillmere.lv2"),
                      os.path.join(args.build, "lv2", flavour, "quillmere.lv2"), "cmake --install")
    scan = host.scan(os.path.join(vst, f"quillmere-{flavour}.so"), os.path.join(dest, "cache"))
    f.check(scan.ok, f"Ardour's scanner loads the installed plug-in (exit {scan.returncode})")

    if args.cuda:
        f.check(run(["cmake", "--install", args.build, "--prefix", "/usr/local", "--component", f"vst_{other}"],
                    env=env).returncode == 0, f"component vst_{other} installs")
        present = sorted(os.listdir(vst))
        f.check(present == [f"quillmere-{other}.so"], f"installing vst_{other} replaces the {flavour} flavour ({present})")
        f.check(run(["cmake", "--install", args.build, "--prefix", "/usr/local", "--component", f"lv2_{other}"],
                    env=env).returncode == 0, f"component lv2_{other} installs")
        lv2_bundle_checks(f, os.path.join(dest, "usr", "local", "lib", "lv2", "quillmere.lv2"),
                          os.path.join(args.build, "lv2", other, "quillmere.lv2"), f"lv2_{other}")
    return dest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case", choices=["user_install", "cmake_install"])
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--cpu", required=True)
    ap.add_argument("--cuda")
    ap.add_argument("--tool", action="append", default=[], help="a built command-line tool (repeatable)")
    args = ap.parse_args()
    host.require_ardour()
    f = host.Failures()
    work = globals()["case_" + args.case](f, args)
    f.finish(work)


if __name__ == "__main__":
    sys.exit(main())
