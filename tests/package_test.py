#!/usr/bin/env python3
"""The Debian package: made, judged, installed and removed.

  package_test.py BIN_DIR SOURCE_DIR SCENARIO

contents  cpack -G DEB on the build tree makes morvane_VERSION_ARCH.deb;
          dpkg-deb --info and --contents show what it must hold (the six
          programs stripped, the pages compressed, the README, the sample
          NETWORK.DEF, the user units, the copyright and the changelog) and
          nothing else; the sample is read as it is installed; the
          README's cmake --install installs the same, stripped; lintian
          finds no error, and every warning it gives is named in the
          README's install section; systemd-analyze verifies the units.
install   In mount and process namespaces of its own (the machine's /usr,
          /etc and /var are overlays whose changes land in a scratch
          folder): the README's three lines build the package, install it
          and enable the path unit (systemctl a stand-in); morvane -v, man
          morvane and systemd-analyze verify run from the package; the
          README's removal disables the unit and purges the package, and
          the file list of /usr, /etc and dpkg's database is what it was
          before.

A scenario that cannot run here (no lintian, no root, no namespaces) skips
with exit code 77, except under CI, where it fails.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile

import deliver_fixture as fixture
import support
from support import SKIP, check

BIN = os.path.abspath(fixture.BIN)
SOURCE = os.path.abspath(fixture.SOURCE)
BUILD = os.path.dirname(BIN)
PROGRAMS = ["brastin", "kelto", "mmencode", "morvane", "morvane-deliver",
            "sorvidet"]
UNITS = ["morvane-deliver.path", "morvane-deliver.service"]


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def version():
    """The version morvane -v prints."""
    out = run([os.path.join(BIN, "morvane"), "-v"]).stdout
    match = re.search(r" Ver:(\S+) ", out)
    check(match is not None, f"morvane -v prints a version: {out!r}")
    return match.group(1) if match else "?"


def pages():
    folder = os.path.join(SOURCE, "doc", "man")
    return sorted(name for name in os.listdir(folder)
                  if re.fullmatch(r".*\.[15]", name))


def expected_files():
    files = [f"/usr/bin/{p}" for p in PROGRAMS]
    files += [f"/usr/lib/systemd/user/{u}" for u in UNITS]
    files += [f"/usr/share/doc/morvane/{name}" for name in
              ("README.md", "changelog.gz", "copyright",
               "examples/NETWORK.DEF")]
    files += [f"/usr/share/man/man{p[-1]}/{p}.gz" for p in pages()]
    return sorted(files)


def build_package(scratch):
    """Runs cpack on the build tree into scratch; the package's path."""
    result = run(["cpack", "-G", "DEB", "-B", scratch,
                  "--config", os.path.join(BUILD, "CPackConfig.cmake")])
    check(result.returncode == 0, f"cpack: {result.stdout}{result.stderr}")
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    name = f"morvane_{version()}_{arch}.deb"
    made = sorted(n for n in os.listdir(scratch) if n.endswith(".deb"))
    check(made == [name], f"cpack made {made}, not {name}")
    return os.path.join(scratch, name)


# ---- contents ---------------------------------------------------------------

def package_of(library):
    """The Debian package that holds a shared library of this machine."""
    for line in run(["ldconfig", "-p"]).stdout.splitlines():
        fields = line.split(" => ")
        if len(fields) == 2 and fields[0].split()[0] == library:
            path = os.path.realpath(fields[1])
            for candidate in (path, re.sub(r"^/usr/lib/", "/lib/", path)):
                found = run(["dpkg", "-S", candidate])
                if found.returncode == 0:
                    return found.stdout.split(":")[0]
    check(False, f"no package of this machine holds {library}")
    return library


def judge_info(deb):
    info = run(["dpkg-deb", "--info", deb]).stdout
    fields = dict(re.findall(r"(?m)^ ([A-Z][\w-]*): (.*)$", info))
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    for key, value in (("Package", "morvane"), ("Version", version()),
                       ("Architecture", arch), ("Section", "mail"),
                       ("Priority", "optional"),
                       ("Recommends", "default-mta | mail-transport-agent"),
                       ("Suggests", "inn2 | news-transport-system")):
        check(fields.get(key) == value, f"{key}: {fields.get(key)!r}, "
                                        f"not {value!r}")
    check("@" in fields.get("Maintainer", ""), "the package has a maintainer")
    # Every library a program links is a dependency, by its package.
    depends = [d.split()[0] for d in fields.get("Depends", "").split(", ")]
    needed = set()
    for program in PROGRAMS:
        dynamic = run(["readelf", "-d", os.path.join(BIN, program)]).stdout
        needed |= set(re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic))
    for library in sorted(needed):
        package = package_of(library)
        check(package in depends, f"{library} ({package}) is not in "
                                  f"Depends: {fields.get('Depends')!r}")


def judge_contents(deb):
    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files, wrong = [], []
    for line in listing:
        mode, owner, _size, _day, _time, path = line.split(None, 5)
        path = path[1:].rstrip("/")
        if owner != "root/root":
            wrong.append(f"{path} owned by {owner}")
        if mode.startswith("d"):
            if mode != "drwxr-xr-x":
                wrong.append(f"{path} is {mode}")
            continue
        files.append(path)
        want = "-rwxr-xr-x" if path.startswith("/usr/bin/") else "-rw-r--r--"
        if mode != want:
            wrong.append(f"{path} is {mode}, not {want}")
    check(sorted(files) == expected_files(),
          f"the package holds {sorted(set(files) ^ set(expected_files()))} "
          "besides or instead of what it should")
    check(wrong == [], f"owners and modes: {wrong}")


def judge_extracted(root):
    """The files themselves, unpacked from the package."""
    for program in PROGRAMS:
        sections = run(["readelf", "-S", f"{root}/usr/bin/{program}"]).stdout
        check(".symtab" not in sections and ".debug" not in sections,
              f"{program} is not stripped")
    for page in pages():
        path = f"{root}/usr/share/man/man{page[-1]}/{page}.gz"
        with open(path, "rb") as f:
            head = f.read(10)
        with open(os.path.join(SOURCE, "doc", "man", page), "rb") as f:
            source = f.read()
        # gzip -9n: no name flag, no time, the best compression.
        check(head[3] == 0 and head[4:8] == b"\0\0\0\0" and head[8] == 2,
              f"{page}.gz is not made by gzip -9n: {head!r}")
        check(gzip.open(path).read() == source, f"{page}.gz is not {page}")
    doc = f"{root}/usr/share/doc/morvane"
    for installed, source in (("README.md", "README.md"),
                              ("examples/NETWORK.DEF",
                               "examples/NETWORK.DEF")):
        with open(f"{doc}/{installed}", "rb") as a, \
                open(os.path.join(SOURCE, source), "rb") as b:
            check(a.read() == b.read(), f"{installed} is not {source}")
    with open(f"{doc}/copyright") as f:
        check("\nCopyright: " in f.read(), "the copyright file has a notice")
    first = gzip.open(f"{doc}/changelog.gz").readline().decode()
    check(first.startswith(f"morvane ({version()}) "),
          f"the changelog's last entry is not this version: {first!r}")


def judge_sample(root):
    """The sample NETWORK.DEF is read as it is installed: the runner finds
    it and the queue it names."""
    queue = os.path.join(root, "home", "taro", "spool", "mqueue")
    os.makedirs(queue)
    env = {"PATH": "/usr/bin:/bin", "MORVANE_ROOT": root,
           "ETC": "/usr/share/doc/morvane/examples"}
    result = run([f"{root}/usr/bin/morvane-deliver", "-n"], env=env,
                 cwd=root)
    check(result.returncode == 0 and "0 would be handed on, 0 kept" in
          result.stdout, f"the sample is read: {result.stdout!r} "
                         f"{result.stderr!r}")


def install_section():
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    match = re.search(r"(?ms)^## Building and installing\n(.*?)(?=^## )",
                      readme)
    check(match is not None, "the README has its install section")
    return match.group(1) if match else ""


def install_blocks():
    """The ```sh blocks of the README's install section."""
    return re.findall(r"(?ms)^```sh\n(.*?)^```$", install_section())


def block_with(words):
    blocks = [b for b in install_blocks() if words in b]
    check(len(blocks) == 1, f"the README's install section has no block "
                            f"with {words!r}")
    return blocks[0] if blocks else "false\n"


def judge_cmake_install(scratch):
    """The README's install for other systems, run as it stands into a
    staging folder (DESTDIR): the same files as the package's, under the
    prefix, the programs stripped."""
    block = block_with("cmake --install")
    tree = os.path.join(scratch, "tree")
    os.makedirs(tree)
    os.symlink(BUILD, os.path.join(tree, "build"))
    stage = os.path.join(scratch, "stage")
    result = run(["bash", "-e", "-c", block], cwd=tree,
                 env=dict(os.environ, DESTDIR=stage))
    check(result.returncode == 0, f"{block!r}: {result.stderr}")
    prefix = re.search(r"--prefix (\S+)", block).group(1)
    installed = sorted(os.path.join(folder, name)[len(stage + prefix):]
                       for folder, _, names in os.walk(stage)
                       for name in names)
    want = [path[len("/usr"):] for path in expected_files()]
    check(installed == want, f"cmake --install: "
                             f"{sorted(set(installed) ^ set(want))}")
    for program in PROGRAMS:
        sections = run(["readelf", "-S",
                        f"{stage}{prefix}/bin/{program}"]).stdout
        check(".symtab" not in sections, f"{program} is not stripped")


def judge_lintian(deb):
    if shutil.which("lintian") is None:
        print("lintian is missing (tools/install-deps.sh)")
        return SKIP
    result = run(["lintian", "--tag-display-limit", "0", deb])
    print(result.stdout, result.stderr)
    tags = re.findall(r"(?m)^([EW]): morvane: (\S+)", result.stdout)
    errors = [tag for kind, tag in tags if kind == "E"]
    check(errors == [], f"lintian errors: {errors}")
    section = install_section()
    unexplained = [tag for kind, tag in tags
                   if kind == "W" and f"`{tag}`" not in section]
    check(unexplained == [], "lintian warnings the README's install section "
                             f"does not explain: {unexplained}")
    return None


def verify_units(folder, man_dir, executable=None):
    """systemd-analyze verify on the units in folder; executable, when
    given, stands for the runner the service's command names."""
    if shutil.which("systemd-analyze") is None:
        print("systemd-analyze is missing: the units are not verified")
        return
    scratch = tempfile.mkdtemp(prefix="morvane-units-")
    try:
        for unit in UNITS:
            with open(os.path.join(folder, unit)) as f:
                text = f.read()
            if executable:
                text = re.sub(r"(?m)^ExecStart=morvane-deliver$",
                              f"ExecStart={executable}", text)
            with open(os.path.join(scratch, unit), "w") as f:
                f.write(text)
        env = dict(os.environ, MANPATH=man_dir)
        result = run(["systemd-analyze", "verify",
                      *(os.path.join(scratch, unit) for unit in UNITS)],
                     env=env)
        check(result.returncode == 0 and result.stderr == "",
              f"systemd-analyze verify: {result.stderr}")
    finally:
        shutil.rmtree(scratch)


def contents():
    scratch = tempfile.mkdtemp(prefix="morvane-package-")
    try:
        deb = build_package(scratch)
        if not os.path.exists(deb):
            return None
        judge_info(deb)
        judge_contents(deb)
        root = os.path.join(scratch, "root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
        judge_extracted(root)
        judge_sample(root)
        judge_cmake_install(scratch)
        verify_units(f"{root}/usr/lib/systemd/user", f"{root}/usr/share/man",
                     f"{root}/usr/bin/morvane-deliver")
        return judge_lintian(deb)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---- install ----------------------------------------------------------------

OVERLAID = ["/usr", "/etc", "/var"]


def file_list():
    """Every path under /usr and /etc, and dpkg's database of installed
    packages: what the machine holds."""
    paths = []
    for top in ("/usr", "/etc", "/var/lib/dpkg/info"):
        for folder, dirs, names in os.walk(top):
            paths += [os.path.join(folder, n) for n in dirs + names]
    return sorted(paths)


def inside(scratch):
    for folder in OVERLAID:
        upper = os.path.join(scratch, "overlay" + folder, "upper")
        work = os.path.join(scratch, "overlay" + folder, "work")
        os.makedirs(upper)
        os.makedirs(work)
        result = run(["mount", "-t", "overlay", "overlay", "-o",
                      f"lowerdir={folder},upperdir={upper},workdir={work}",
                      folder])
        if result.returncode != 0:
            print(f"no overlay on {folder}: {result.stderr}")
            return SKIP
    before = file_list()
    # The README's three lines, from a tree whose build/ is the one tested;
    # root needs no sudo, and systemctl, with no user manager here, is a
    # stand-in that notes what it was asked.
    tree = os.path.join(scratch, "tree")
    tools = os.path.join(scratch, "tools")
    os.makedirs(tree)
    os.makedirs(tools)
    os.symlink(BUILD, os.path.join(tree, "build"))
    for name, script in (("sudo", 'exec "$@"'),
                         ("systemctl", f'echo "$*" >> "{scratch}/asked"')):
        with open(os.path.join(tools, name), "w") as f:
            f.write(f"#!/bin/sh\n{script}\n")
        os.chmod(os.path.join(tools, name), 0o755)
    env = {"PATH": f"{tools}:/usr/sbin:/usr/bin:/sbin:/bin",
           "LANG": "C.UTF-8", "HOME": "/root",
           "DEBIAN_FRONTEND": "noninteractive"}
    block = block_with("cpack -G DEB")
    result = run(["bash", "-e", "-c", block], env=env, cwd=tree)
    check(result.returncode == 0, f"the README's lines: {result.stdout}"
                                  f"{result.stderr}")
    check(f"./build/morvane_{version()}_*.deb" in block,
          "the README installs the package of this version")
    with open(os.path.join(scratch, "asked")) as f:
        check(f.read() == "--user enable --now morvane-deliver.path\n",
              "the README enables the path unit")
    env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin"
    result = run(["morvane", "-v"], env=env)
    check(result.returncode == 0 and result.stdout.startswith(
        f"morvane Ver:{version()} "), f"morvane -v: {result.stdout!r}")
    result = run(["man", "morvane"], env=dict(env, MANWIDTH="80"))
    check(result.returncode == 0 and "morvane - " in result.stdout,
          f"man morvane: {result.stdout[:200]!r} {result.stderr!r}")
    verify_units("/usr/lib/systemd/user", "/usr/share/man")
    # The README's removal: the unit disabled, the package purged.
    removal = ["systemctl --user disable --now morvane-deliver.path",
               "sudo dpkg --purge morvane"]
    section = install_section().replace("\n", " ")
    check(all(f"`{command}`" in section for command in removal),
          f"the README removes the package with {removal}")
    env["PATH"] = f"{tools}:/usr/sbin:/usr/bin:/sbin:/bin"
    result = run(["bash", "-e", "-c", "\n".join(removal)], env=env)
    check(result.returncode == 0, f"{removal}: {result.stdout}"
                                  f"{result.stderr}")
    with open(os.path.join(scratch, "asked")) as f:
        check(f.read().splitlines()[-1] ==
              "--user disable --now morvane-deliver.path",
              "the README disables the path unit")
    # A path that came or went here has its trace in an overlay's upper
    # folder; one without came or went on the machine meanwhile.
    changed = [path for path in sorted(set(file_list()) ^ set(before))
               if any(os.path.lexists(f"{scratch}/overlay{top}/upper"
                                      f"{path[len(top):]}")
                      for top in OVERLAID if path.startswith(top + "/"))]
    check(changed == [], f"the file list changed: {changed[:20]}")
    return None


def install():
    if os.geteuid() != 0:
        print("installing the package needs root")
        return SKIP
    if shutil.which("unshare") is None:
        print("unshare is missing")
        return SKIP
    scratch = tempfile.mkdtemp(prefix="morvane-install-")
    try:
        # The namespaces end with the test, and every process in them.
        result = subprocess.run(
            ["unshare", "--mount", "--pid", "--fork", "--mount-proc",
             "--propagation", "private", "--kill-child", sys.executable,
             __file__, BIN, SOURCE, "--inside", scratch], timeout=600)
        if result.returncode == SKIP:
            return SKIP
        check(result.returncode == 0, f"inside: exit code {result.returncode}")
        return None
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    if fixture.SCENARIO == "--inside":
        support.end_scenario(inside(sys.argv[4]))
        sys.exit(0)
    fixture.main({"contents": contents, "install": install})
