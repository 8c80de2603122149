"""The gdb remote protocol over TCP, as far as the emulator tests need it: reading and writing
memory, reading the registers, stopping and continuing the processor.

Packets are "$data#checksum" (the sum of the data bytes modulo 256, two hex digits), each
acknowledged with "+"; a 0x03 byte stops a running target, which answers with a stop packet.
DeSmuME's stub (--arm9gdb=PORT) answers "M" with an empty packet, and "g" with r0-r15 as 16
little-endian words and the CPSR as the last word.

Each exchange ends with our "+" and the next starts with our packet: two small sends in a row,
and Nagle's algorithm holds the second until the stub acknowledges the first, which it delays
by some 40 ms. That was 25 s for a 128 KiB read; the socket sends at once (TCP_NODELAY).
"""
import socket
import struct
import time


class GdbError(Exception):
    pass


class GdbTimeout(GdbError):
    pass


class GdbRemote:
    def __init__(self, port, host="127.0.0.1", connect_timeout=20, timeout=10):
        deadline = time.monotonic() + connect_timeout
        while True:
            try:
                self.sock = socket.create_connection((host, port), timeout=timeout)
                self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                break
            except OSError as e:
                if time.monotonic() > deadline:
                    raise GdbError(f"no gdb stub at {host}:{port}: {e}")
                time.sleep(0.2)
        self.buffer = b""
        self.timeout = timeout

    def close(self):
        self.sock.close()

    def _byte(self):
        if not self.buffer:
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                raise GdbTimeout("the gdb stub did not answer in time")
            if not data:
                raise GdbError("the gdb stub closed the connection")
            self.buffer = data
        byte, self.buffer = self.buffer[:1], self.buffer[1:]
        return byte

    def _send(self, data):
        packet = b"$" + data + b"#" + b"%02x" % (sum(data) & 0xFF)
        for _ in range(3):
            self.sock.sendall(packet)
            ack = self._byte()
            while ack not in (b"+", b"-"):
                ack = self._byte()
            if ack == b"+":
                return
        raise GdbError(f"the gdb stub refused {data[:40]!r}")

    def _receive(self):
        while self._byte() != b"$":
            pass
        data = b""
        while True:
            byte = self._byte()
            if byte == b"#":
                break
            data += byte
        checksum = self._byte() + self._byte()
        if int(checksum, 16) != sum(data) & 0xFF:
            self.sock.sendall(b"-")
            raise GdbError("a packet with a wrong checksum")
        self.sock.sendall(b"+")
        return data

    def receive(self, timeout):
        """The next packet, or None when none comes within TIMEOUT seconds."""
        self.sock.settimeout(timeout)
        try:
            return self._receive()
        except GdbTimeout:
            return None
        finally:
            self.sock.settimeout(self.timeout)

    def command(self, data):
        self._send(data)
        return self._receive()

    def read_memory(self, address, length):
        out = b""
        while len(out) < length:
            step = min(256, length - len(out))
            reply = self.command(b"m%x,%x" % (address + len(out), step))
            if reply.startswith(b"E") or len(reply) != 2 * step:
                raise GdbError(f"cannot read {step} bytes at {address + len(out):#x}: {reply!r}")
            out += bytes.fromhex(reply.decode())
        return out

    def write_memory(self, address, data):
        for at in range(0, len(data), 128):
            piece = data[at:at + 128]
            reply = self.command(b"M%x,%x:" % (address + at, len(piece)) + piece.hex().encode())
            if reply not in (b"", b"OK"):
                raise GdbError(f"cannot write {len(piece)} bytes at {address + at:#x}: {reply!r}")

    def registers(self):
        """r0-r15 and the CPSR."""
        reply = bytes.fromhex(self.command(b"g").decode())
        words = struct.unpack(f"<{len(reply) // 4}I", reply[:len(reply) // 4 * 4])
        return list(words[:16]), words[-1]

    def resume(self):
        """Continues; the stub answers only when the target stops again."""
        self._send(b"c")

    def set_breakpoint(self, address):
        reply = self.command(b"Z0,%x,4" % address)
        if reply != b"OK":
            raise GdbError(f"no breakpoint at {address:#x}: {reply!r}")

    def interrupt(self, timeout):
        """Asks the running target to stop; its stop packet, or None when none comes within
        TIMEOUT seconds."""
        self.sock.sendall(b"\x03")
        return self.receive(timeout)
