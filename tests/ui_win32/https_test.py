#!/usr/bin/env python3
"""vestrel.exe under Wine against nginx over HTTPS on 127.0.0.1, with a certificate from a
test CA that the Wine prefix trusts the way Windows does: the CA stands in the machine's
trusted root store (HKLM\\Software\\Microsoft\\SystemCertificates\\Root, as certutil -addstore
Root puts it), where Schannel's chain check looks on Windows. The start-up brings its files
over HTTPS through Schannel; an update address whose list redirects from https to http is
refused: the plain server is never asked and nothing is installed.

Wine 8's Schannel does not check the server's certificate chain itself (it accepts one from
a CA nobody trusts as well), so this test shows the transfers over Schannel and the redirect
rule under Wine, not the refusal of an untrusted certificate: that is Windows' own check.

Usage: https_test.py --launcher vestrel.exe [--artifacts DIR]
"""

import hashlib
import shutil
import ssl
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
import harness  # noqa: E402
from wine import Wine, run_test  # noqa: E402

TIMEOUT = 90  # seconds for each thing the launcher must get done (Wine starts slowly)
FILES = {
    "system\\l2.ini": (b"[Engine]\r\nVersion=104\r\n", "c"),
    "system\\Textures\\sky.utx": (bytes(range(256)) * 400, "c"),
}


def make_ca_and_server_certificate(folder):
    """A CA and a certificate for 127.0.0.1 signed by it; returns (ca.pem, cert.pem, key.pem)."""
    folder.mkdir(parents=True)
    ca_key, ca, key, request, cert = (folder / n for n in
                                      ("ca.key", "ca.pem", "key.pem", "req.pem", "cert.pem"))
    ext = folder / "ext.cnf"
    ext.write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                   "extendedKeyUsage=serverAuth\n")

    def openssl(*argv):
        subprocess.run(["openssl", *[str(a) for a in argv]], check=True, capture_output=True)
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-days", "2", "-subj", "/CN=Vestrel test CA", "-keyout", ca_key,
            "-out", ca, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
            "-subj", "/CN=127.0.0.1", "-keyout", key, "-out", request)
    openssl("x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
            "-days", "2", "-extfile", ext, "-out", cert)
    return ca, cert, key


def trust_in_prefix(wine, ca_pem):
    """Puts the CA into the prefix's machine root store as Windows keeps it: a key named by
    the certificate's SHA-1 with its serialized form, the encoded certificate as property 32
    (CERT_CERT_PROP_ID), in the value Blob."""
    der = ssl.PEM_cert_to_DER_cert(ca_pem.read_text())
    thumbprint = hashlib.sha1(der).hexdigest().upper()
    blob = ((32).to_bytes(4, "little") + (1).to_bytes(4, "little") +
            len(der).to_bytes(4, "little") + der)
    key = ("HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\" + thumbprint)
    status, output = wine.run(["reg", "add", key, "/v", "Blob", "/t", "REG_BINARY",
                               "/d", blob.hex(), "/f"], timeout=120)
    assert status == 0, f"reg add: {status} {output!r}"


def publish(updates):
    entries = []
    for relative, (content, flag) in FILES.items():
        parts = relative.split("\\")
        size = harness.pack(updates / ("/".join(parts) + ".7z"), parts[-1], content,
                            updates.parent / "scratch")
        entries.append(f"{relative}|{harness.crc32_text(content)}|{size}|{flag}")
    harness.write_update_list(updates, entries)


def make_game(game, launcher, updates_url):
    (game / "system").mkdir(parents=True)
    shutil.copy(launcher, game / "vestrel.exe")
    (game / "system" / "l2.ini").write_bytes(b"stale\r\n")
    harness.write_updater_ini(game, "about:blank", updates_url, "system\\game.exe")


def up_to_date(game):
    return all((game / r.replace("\\", "/")).is_file() and
               (game / r.replace("\\", "/")).read_bytes() == c for r, (c, _f) in FILES.items())


def run(args, work):
    launcher = Path(args.launcher)
    with harness.Session() as session:
        www = work / "www"
        publish(www / "secure")
        ca, cert, key = make_ca_and_server_certificate(work / "certs")
        plain = harness.Nginx(session, www, work / "nginx-plain")
        # The list of /downgrade/ sends the launcher on to the plain server.
        secure = harness.Nginx(
            session, www, work / "nginx-tls", tls=(cert, key),
            server_lines=("location = /downgrade/updates.lst { return 302 "
                          f"{plain.url('secure/updates.lst')}; }}"))
        xvfb = harness.Xvfb(session, work / "xvfb.log")
        wine = Wine(session, xvfb.display, work)
        trust_in_prefix(wine, ca)

        game = work / "game-secure"
        make_game(game, launcher, secure.url("secure/"))
        proc = wine.start([game / "vestrel.exe"], work / "secure.log", cwd=game)
        harness.wait_for("the start-up files over HTTPS", lambda: up_to_date(game), TIMEOUT,
                         interval=0.2)
        asked = [p for p, status in secure.requests() if status == 200]
        assert "/secure/updates.lst" in asked, f"the HTTPS server was asked for {asked}"
        harness.stop(proc)
        print("the start-up brought its files over HTTPS, the test CA trusted from the "
              "prefix's root store")

        game = work / "game-downgrade"
        make_game(game, launcher, secure.url("downgrade/"))
        proc = wine.start([game / "vestrel.exe"], work / "downgrade.log", cwd=game)
        harness.wait_for("the four attempts at the redirected list",
                         lambda: len([p for p, s in secure.requests()
                                      if p == "/downgrade/updates.lst" and s == 302]) >= 4,
                         TIMEOUT, interval=0.2)
        time.sleep(1)  # anything the launcher would still ask the plain server has arrived
        assert not plain.requests(), f"the plain server was asked for {plain.requests()}"
        assert not (game / "updates.lst").exists(), "a list came by the plain redirect"
        assert (game / "system" / "l2.ini").read_bytes() == b"stale\r\n", "a file was installed"
        harness.stop(proc)
        print("a redirect from https to http was refused: the plain server was never asked")


if __name__ == "__main__":
    sys.exit(run_test("https_test", lambda args, work, _artifacts: run(args, work), ["--launcher"]))
