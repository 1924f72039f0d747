"""The signature path checked against the OpenSSL command line, so that a PSS mistake made the same way
by our maker and our check cannot pass: an image signed by openssl with a fresh key verifies in juniver2,
one signed by our maker verifies with openssl, and a signature with the wrong salt length does not."""
import os
import shutil
import subprocess
import unittest

from clxtest import HEADER, PUBLIC_KEY, SECDESC, SECDESC_SIGN, ClxCase, read, status_lines, write

PSS = ["-sha256", "-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:32"]


def der(tag, body):
    n = len(body)
    length = bytes([n]) if n < 0x80 else bytes([0x80 | ((n.bit_length() + 7) // 8)]) + n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag]) + length + body


def der_integer(value):
    value = value.lstrip(b"\0")
    return der(0x02, b"\0" + value if value[0] & 0x80 else value)


def public_key_der(modulus):
    """SubjectPublicKeyInfo of an RSA key with this big-endian modulus and exponent 65537."""
    rsa = der(0x30, der_integer(modulus) + der_integer(b"\x01\x00\x01"))
    algorithm = der(0x30, der(0x06, bytes.fromhex("2a864886f70d010101")) + b"\x05\x00")
    return der(0x30, algorithm + der(0x03, b"\0" + rsa))


@unittest.skipIf(shutil.which("openssl") is None, "the openssl command is not installed")
class OpenSsl(ClxCase):
    def openssl(self, *args):
        return subprocess.run(["openssl", *args], capture_output=True, check=True, cwd=self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_openssl_signature_verifies_here(self):
        self.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:3072", "-out", "key.pem")
        modulus = self.openssl("rsa", "-in", "key.pem", "-noout", "-modulus").stdout.decode().strip()
        write(self.path("modulus.bin"), bytes.fromhex(modulus.split("=", 1)[1]))
        # The descriptor does not depend on the key: take it from any image of the same options.
        write(self.path("secdesc.bin"), read(self.make("plain.clx"))[SECDESC:HEADER])
        for salt, expected in (("32", "OK"), ("20", "ERROR")):
            with self.subTest(salt=salt):
                args = PSS[:-1] + ["rsa_pss_saltlen:" + salt]
                self.openssl("dgst", *args, "-sign", "key.pem", "-out", "sig.bin", "secdesc.bin")
                image = self.make("signed.clx", "--modulus", self.path("modulus.bin"), "--signature",
                                  self.path("sig.bin"))
                _, out = self.juniver2("-i", image)
                for line in status_lines(out):
                    self.assertIn("secDescSign %s," % expected, line)

    def test_our_signature_verifies_in_openssl(self):
        for options in ([], ["--relaxed"]):
            with self.subTest(options=options):
                data = read(self.make("ours.clx", *options))
                start = SECDESC + (0x100 if options else 0)
                write(self.path("message.bin"), data[start:HEADER])
                write(self.path("sig.bin"), data[SECDESC_SIGN:SECDESC_SIGN + 384])
                write(self.path("public.der"), public_key_der(bytes(data[PUBLIC_KEY:PUBLIC_KEY + 384])))
                proc = self.openssl("dgst", *PSS, "-verify", "public.der", "-keyform", "DER", "-signature", "sig.bin",
                                    "message.bin")
                self.assertEqual(proc.stdout, b"Verified OK\n")


if __name__ == "__main__":
    unittest.main()
