#!/usr/bin/python3
"""The SMTP sink of the mail tests (aiosmtpd; run with Debian's /usr/bin/python3).

Usage: smtp_server.py CONFIG.json

Three listeners on 127.0.0.1, each on a port of its own choosing: implicit TLS, STARTTLS
required, and plain. AUTH PLAIN and LOGIN check the config's users, XOAUTH2 its tokens; the
config's refused token answers 535 5.7.139. Every login attempt and every message is appended
to <folder>/records.jsonl (never a password or token); message bytes go to <folder>/N.eml.
A recipient smtp-451@… or smtp-550@… gets that reply after DATA; smtp-hang@… gets none;
smtp-drop@… has its connection closed once the whole message arrived, before any reply.
When listening, the ports are written to <folder>/ports.json.
"""

import asyncio
import base64
import json
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

CUES = {
    "smtp-451": "451 4.3.0 Temporary failure, try again later",
    "smtp-550": "550 5.1.1 Mailbox unavailable",
}
AUTH_DISABLED = ("535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is "
                 "disabled for the Tenant.")


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    def write(self, record):
        with open(os.path.join(self.folder, "records.jsonl"), "a", encoding="utf-8") as out:
            out.write(json.dumps(record, ensure_ascii=False) + "\n")

    def message_file(self, data):
        self.count += 1
        path = os.path.join(self.folder, f"{self.count}.eml")
        with open(path, "wb") as out:
            out.write(data)
        return path


class Sink:
    def __init__(self, config, recorder, listener):
        self.users = {u["name"]: u["password"] for u in config["users"]}
        self.tokens = {t["token"]: t["user"] for t in config["tokens"]}
        self.refused_token = config["refused_token"]
        self.recorder = recorder
        self.listener = listener

    def record_login(self, session, mechanism, login, ok):
        if ok:
            session.brindlet_mechanism = mechanism
            session.brindlet_login = login
        self.recorder.write({"event": "auth", "listener": self.listener,
                             "mechanism": mechanism, "login": login, "ok": ok})

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        ok = self.users.get(login, None) == auth_data.password.decode("utf-8", "replace")
        self.record_login(session, mechanism, login, ok)
        # handled=False: aiosmtpd then sends the 535 itself (its default, True, sends nothing).
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except ValueError:
                await server.push("501 5.5.2 Can't decode base64")
                return AuthResult(success=False, handled=True)
        else:
            blob = await server.challenge_auth("", encode_to_b64=False)
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        fields = blob.decode("utf-8", "replace").split("\x01")
        values = dict(f.split("=", 1) for f in fields if "=" in f)
        login = values.get("user", "")
        token = values.get("auth", "").removeprefix("Bearer ")
        ok = token != self.refused_token and self.tokens.get(token) == login
        self.record_login(server.session, "XOAUTH2", login, ok)
        if ok:
            return AuthResult(success=True, auth_data=LoginPassword(login.encode(), b""))
        if token == self.refused_token:
            await server.push(AUTH_DISABLED)
        else:
            await server.push("535 5.7.8 Username and Password not accepted")
        return AuthResult(success=False, handled=True)

    async def handle_DATA(self, server, session, envelope):
        cues = [r.split("@", 1)[0].lower() for r in envelope.rcpt_tos]
        reply = next((CUES[c] for c in cues if c in CUES), "250 2.0.0 OK queued")
        self.recorder.write({
            "event": "message", "listener": self.listener,
            "mechanism": getattr(session, "brindlet_mechanism", ""),
            "login": getattr(session, "brindlet_login", ""),
            "mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
            "data_file": self.recorder.message_file(envelope.original_content),
            "reply": 0 if "smtp-hang" in cues or "smtp-drop" in cues else int(reply[:3]),
        })
        if "smtp-drop" in cues:
            server.transport.abort()
        if "smtp-hang" in cues or "smtp-drop" in cues:
            await asyncio.Event().wait()
        return reply


def tls_context(config):
    certs = config["certs"]
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(certs["server_cert"], certs["server_key"])
    wrong = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    wrong.load_cert_chain(certs["wrong_cert"], certs["wrong_key"])

    def pick(sock, name, _):
        if name == certs["wrong_host"]:
            sock.context = wrong
    context.sni_callback = pick
    return context


async def serve(config):
    folder = config["folder"]
    recorder = Recorder(folder)
    context = tls_context(config)
    loop = asyncio.get_running_loop()
    listeners = {
        "implicit_tls": (dict(auth_require_tls=False), context),
        "starttls": (dict(tls_context=context, require_starttls=True), None),
        "plain": (dict(auth_require_tls=False), None),
    }
    ports = {}
    servers = []
    for name, (options, implicit) in listeners.items():
        sink = Sink(config, recorder, name)

        def factory(sink=sink, options=options):
            return SMTP(sink, hostname="smtp.brindlet.test", ident="Brindlet test SMTP",
                        authenticator=sink.authenticator, decode_data=False, **options)
        server = await loop.create_server(factory, "127.0.0.1", 0, ssl=implicit)
        servers.append(server)
        ports[name] = server.sockets[0].getsockname()[1]
    ready = os.path.join(folder, "ports.json")
    with open(ready + ".tmp", "w", encoding="utf-8") as out:
        json.dump(ports, out)
    os.rename(ready + ".tmp", ready)
    stop = asyncio.Event()
    for number in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(number, stop.set)
    await stop.wait()
    for server in servers:
        server.close()


def main():
    with open(sys.argv[1], encoding="utf-8") as config:
        asyncio.run(serve(json.load(config)))


if __name__ == "__main__":
    main()
