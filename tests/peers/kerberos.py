"""A throw-away Kerberos realm with an OpenSSH server in it.

A program under Wine cannot change what the system's Kerberos library sees of the environment. So
run.py names the client's configuration and ticket cache beforehand, and this peer fills them.
"""

import os
import tempfile
from pathlib import Path

from peer import run
from ssh_servers import LOGIN, OpenSsh

REALM = "KESTORIN.TEST"
USERS = [LOGIN, "stranger"]


class KerberosSsh(OpenSsh):
    """The server is known to the realm as host/localhost, which is its `host`, and takes no other
    kind of login. The client has no ticket until `log_on`.
    """

    kind = "kerberos"

    def start(self):
        shared = Path(tempfile.gettempdir())
        self.client_config, self.tickets = shared / "krb5.conf", shared / "krb5.tickets"
        for file in self.client_config, self.tickets:
            self.cleanup.callback(file.unlink, missing_ok=True)
        self.realm = {"KRB5_CONFIG": str(self.client_config),
                      "KRB5_KDC_PROFILE": str(self.folder / "kdc.conf"),
                      "KRB5_KTNAME": str(self.folder / "keytab"),
                      "KRB5CCNAME": str(self.tickets), "KRB5RCACHEDIR": str(self.folder)}

        self.configure(port=0)
        self.tool("/usr/sbin/kdb5_util", "create", "-s", "-P", "master")
        for principal in USERS + ["host/localhost"]:
            self.admin(f"addprinc -randkey {principal}")
            self.admin(f"ktadd {principal}")
        self.spawn_server(self.kdc_command, self.realm)

        (self.folder / ".k5login").write_text(f"{LOGIN}@{REALM}\n")
        values = super().start(config="GSSAPIAuthentication yes\nGSSAPIStrictAcceptorCheck no\n"
                                      "AuthenticationMethods gssapi-with-mic\n"
                                      "KexAlgorithms +diffie-hellman-group14-sha1")
        return {"host": "localhost", "port": values["port"], "root": values["root"]}

    def log_on(self, user):
        """Replaces the client's tickets with those of one of USERS."""
        self.tool("kinit", "-k", user)

    def environment(self):
        return super().environment() | self.realm

    def tool(self, *command):
        run(*command, env=os.environ | self.realm)

    def admin(self, query):
        self.tool("/usr/sbin/kadmin.local", *query.split())

    def kdc_command(self, port):
        self.configure(port)
        return ["/usr/sbin/krb5kdc", "-n"]

    def configure(self, port):
        self.client_config.write_text(f"""
[libdefaults]
default_realm = {REALM}
dns_lookup_kdc = false
dns_canonicalize_hostname = false
qualify_shortname = ""
udp_preference_limit = 1
[realms]
{REALM} = {{
  kdc = 127.0.0.1:{port}
}}
""")
        (self.folder / "kdc.conf").write_text(f"""
[kdcdefaults]
kdc_listen = ""
kdc_tcp_listen = 127.0.0.1:{port}
[logging]
kdc = STDERR
[realms]
{REALM} = {{
  database_name = {self.folder}/principals
  key_stash_file = {self.folder}/stash
}}
""")
