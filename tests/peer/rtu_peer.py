#!/usr/bin/env python3
# rtu_peer.py: a Modbus RTU slave on a pseudo-terminal, written apart from the
# program and its simulator, so that the RS485 master can be tried against a
# second, independent drive. Python 3 standard library only.
#
#   python3 tests/peer/rtu_peer.py --db build/bin/DR420.mdb --station 3
#
# Prints the slave device path on its first line, then serves until SIGTERM
# or SIGINT. Open the device at any rate, 8-N-2: the peer times the line at
# the rate the port is set to. It knows functions 0x03 (read 1..max-block
# registers) and 0x06 (write one) and leaves every other function unanswered,
# without an exception. Exceptions: 02 for a register it does not have, 03 for
# a count out of range. A write to station 0 is done and not answered.
#
# Registers: every parameter of the database (table Parameter: PNO, ZPoint,
# Value) at the address its number gives, and the run state 0x3000 (reads 3).
#
# Options, alone or together:
#   --strict              take a request only when it began t3.5 after the line
#                         was last busy (a byte heard, or the end of our answer)
#   --answer-ms A[-B]     answer time, fixed or uniform in [A, B] ms
#   --late-every N --late-ms L1,L2,...
#                         every N-th answer that many ms late, in turn
#   --double A[-B]        every answer sent again, byte for byte, A..B ms
#                         after it ended
#   --max-block N         0x03 reads of more than N registers: exception 03
#   --block-silent        ... or no answer at all
#   --verbose             every frame on standard error

import argparse
import collections
import errno
import os
import random
import select
import signal
import sqlite3
import sys
import termios
import time
import tty

RUN_STATE = 0x3000
HEX = "0123456789ABCDEF"
RATES = {getattr(termios, "B%d" % r): r for r in (
    300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600)
    if hasattr(termios, "B%d" % r)}


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def with_crc(body):
    crc = crc16(body)
    return bytes(body) + bytes((crc & 0xFF, crc >> 8))


def register_address(pno):
    """F0-11 -> 0xF00B: letter, group digit, then the rest as a decimal number."""
    text = pno.replace("-", "").strip().upper()
    first = text[:1]
    second = text[1:2]
    if first == "U":
        high = 0x1
    elif first == "P":
        high = 0xA
    elif first and first in "ABCDEF":
        high = HEX.index(first)
    else:
        high = 0
    middle = HEX.index(second) if second and second in HEX else 0
    if first == "F" and second == "H":
        high, middle = 0x1, 0xF
    low = 0
    for c in text[2:]:
        if not "0" <= c <= "9":
            break
        low = (low * 10 + ord(c) - ord("0")) & 0xFFFF
    return ((high << 12) + (middle << 8) + low) & 0xFFFF


def register_value(text, zpoint):
    """The leading number of text times 10**zpoint, cut toward zero, mod 2**16."""
    text = str(text if text is not None else "").strip()
    i = 0
    negative = False
    if text[i:i + 1] in ("+", "-"):
        negative = text[i] == "-"
        i += 1
    digits = ""
    while i < len(text) and "0" <= text[i] <= "9":
        digits += text[i]
        i += 1
    fraction = 0
    if text[i:i + 1] == ".":
        j = i + 1
        while j < len(text) and "0" <= text[j] <= "9":
            digits += text[j]
            j += 1
        fraction = j - i - 1
        if digits:
            i = j
    if not digits:
        return 0
    exponent = -fraction
    if text[i:i + 1] in ("e", "E"):
        j = i + 1
        exp_negative = False
        if text[j:j + 1] in ("+", "-"):
            exp_negative = text[j] == "-"
            j += 1
        e = 0
        seen = False
        while j < len(text) and "0" <= text[j] <= "9":
            e = min(e * 10 + ord(text[j]) - ord("0"), 100000)
            j += 1
            seen = True
        if seen:
            exponent += -e if exp_negative else e
    scale = zpoint if isinstance(zpoint, int) and 1 <= zpoint <= 4 else 0
    shift = exponent + scale
    if shift < 0:
        digits = digits[:max(0, len(digits) + shift)]
        shift = 0
    value = 0
    for c in digits:
        value = (value * 10 + ord(c) - ord("0")) & 0xFFFF
    value = value * pow(10, shift, 0x10000) & 0xFFFF
    return (0x10000 - value) & 0xFFFF if negative else value


def load_registers(path):
    registers = {RUN_STATE: 3}
    if not path:
        return registers
    if not os.path.isfile(path):
        sys.exit("rtu_peer: no such database: %s" % path)
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        try:
            rows = db.execute("SELECT PNO, ZPoint, Value FROM Parameter ORDER BY rowid").fetchall()
        except sqlite3.OperationalError:
            rows = db.execute("SELECT PNO, ZPoint, Value FROM Parameter").fetchall()
    finally:
        db.close()
    seen = set()
    for pno, zpoint, value in rows:
        if pno is None or pno.strip() in seen:
            continue  # a number given twice is its first row
        seen.add(pno.strip())
        address = register_address(pno)
        if address != RUN_STATE:
            registers[address] = register_value(value, zpoint)
    return registers


def ms_range(text):
    parts = text.split("-")
    try:
        low = int(parts[0])
        high = int(parts[1]) if len(parts) == 2 else low
    except (ValueError, IndexError):
        raise argparse.ArgumentTypeError("expected A or A-B (ms)")
    if len(parts) > 2 or low < 0 or high < low:
        raise argparse.ArgumentTypeError("expected A or A-B (ms), 0 <= A <= B")
    return low, high


def ms_list(text):
    try:
        values = [int(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("expected MS[,MS...]")
    if any(v < 0 for v in values):
        raise argparse.ArgumentTypeError("expected MS[,MS...], none negative")
    return values


def block_size(text):
    n = int(text)
    if not 1 <= n <= 125:
        raise argparse.ArgumentTypeError("1..125")
    return n


class Stop(Exception):
    pass


def stop(signum, frame):
    raise Stop()


class Peer:
    def __init__(self, options, registers):
        self.options = options
        self.registers = registers
        self.master, self.slave = os.openpty()
        # The slave stays open here too, so that the master never reads EIO
        # between the opens of whoever uses the device.
        tty.setraw(self.slave)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave)
        self.rx = bytearray()
        self.stamps = []        # when each byte of rx came (ns)
        self.heard_before = 0   # when the byte before rx came
        self.inbox = collections.deque()
        self.job = None         # [answer, due ns, copy gap ns or None]
        self.line_busy = 0      # our last answer left the wire (ns)
        self.answers = 0
        self.late_answers = 0

    def log(self, text):
        if self.options.verbose:
            print("rtu_peer: " + text, file=sys.stderr, flush=True)

    def rate(self):
        # The master side reports what the user of the device set.
        try:
            return RATES.get(termios.tcgetattr(self.master)[5], 9600)
        except termios.error:
            return 9600

    def wire_ns(self, count):
        return count * 11 * 1_000_000_000 // self.rate()  # 8-N-2

    def t35_ns(self):
        return self.wire_ns(7) // 2 if self.rate() <= 19200 else 1_750_000

    def serve(self):
        while True:
            r, _, _ = select.select([self.master], [], [], self.wait_seconds())
            if r:
                try:
                    data = os.read(self.master, 4096)
                except OSError as e:
                    if e.errno not in (errno.EAGAIN, errno.EIO):
                        raise
                    data = b""
                now = time.monotonic_ns()
                self.rx += data
                self.stamps += [now] * len(data)
            self.take_frames()
            self.answer_due()

    def wait_seconds(self):
        waits = [0.02]
        if self.job:
            waits.append(max(0, self.job[1] - time.monotonic_ns()) / 1e9)
        if self.rx:
            waits.append(max(0, self.stamps[-1] + self.partial_timeout_ns() - time.monotonic_ns()) / 1e9)
        return min(waits)

    def partial_timeout_ns(self):
        return max(self.t35_ns(), 20_000_000)

    def drop(self, count):
        self.heard_before = self.stamps[count - 1]
        del self.rx[:count]
        del self.stamps[:count]

    def frame_length(self):
        if len(self.rx) < 2:
            return None
        function = self.rx[1]
        if 1 <= function <= 6:
            return 8
        if function in (0x0F, 0x10):
            return 9 + self.rx[6] if len(self.rx) >= 7 else None
        # Unknown length: the frame is whatever came until the line went quiet.
        quiet = time.monotonic_ns() - self.stamps[-1] >= self.t35_ns()
        return len(self.rx) if quiet else None

    def take_frames(self):
        while self.rx:
            length = self.frame_length()
            if length is None or len(self.rx) < length:
                if time.monotonic_ns() - self.stamps[-1] >= self.partial_timeout_ns():
                    self.log("incomplete frame dropped: " + self.rx.hex(" "))
                    self.drop(len(self.rx))
                return
            frame = bytes(self.rx[:length])
            if length < 4 or crc16(frame[:-2]) != frame[-2] | frame[-1] << 8:
                self.drop(1)  # find the next frame start
                continue
            start = self.stamps[0]
            end = self.stamps[length - 1]
            before = self.heard_before
            self.drop(length)
            if frame[0] not in (0, self.options.station):
                continue
            if self.options.strict:
                # A pty hands bytes over as they are written: a frame began
                # when its first byte came, and ours ended when we wrote it.
                quiet = start - max(before, self.line_busy)
                if quiet < self.t35_ns():
                    self.log("%s dropped: began %.2f ms after the line was busy" % (frame.hex(" "), quiet / 1e6))
                    continue
            self.inbox.append((frame, end))

    def answer_due(self):
        # One request at a time, in order; each answer time runs from when
        # the line is ours again.
        while True:
            now = time.monotonic_ns()
            if self.job:
                answer, due, copy_gap = self.job
                if now < due:
                    return
                self.write(answer)
                self.line_busy = now
                ended = now + self.wire_ns(len(answer))
                self.job = [answer, ended + copy_gap, None] if copy_gap is not None else None
                continue
            if not self.inbox:
                return
            request, heard = self.inbox.popleft()
            answer = self.answer(request)
            if answer is None:
                continue
            self.answers += 1
            delay = self.uniform_ns(self.options.answer_ms) + self.late_ns()
            copy_gap = self.uniform_ns(self.options.double) if self.options.double else None
            self.job = [answer, max(heard, self.line_busy) + delay, copy_gap]

    def uniform_ns(self, bounds):
        low, high = bounds
        return random.randint(low * 1_000_000, high * 1_000_000)

    def late_ns(self):
        every = self.options.late_every
        if every <= 0 or self.answers % every:
            return 0
        ms = self.options.late_ms[self.late_answers % len(self.options.late_ms)]
        self.late_answers += 1
        self.log("answer held back %d ms" % ms)
        return ms * 1_000_000

    def write(self, data):
        try:
            os.write(self.master, data)
        except OSError as e:
            if e.errno not in (errno.EAGAIN, errno.EIO):
                raise
            self.log("answer lost: nobody reads")

    def answer(self, request):
        station, function = request[0], request[1]
        address = request[2] << 8 | request[3]
        word = request[4] << 8 | request[5]
        reply = None
        if function == 0x03 and station != 0:
            if word > self.options.max_block and self.options.block_silent:
                reply = None
            elif not 1 <= word <= self.options.max_block:
                reply = bytes((station, 0x83, 0x03))
            elif any((address + i) & 0xFFFF not in self.registers for i in range(word)):
                reply = bytes((station, 0x83, 0x02))
            else:
                body = bytearray((station, 0x03, word * 2))
                for i in range(word):
                    value = self.registers[(address + i) & 0xFFFF]
                    body += bytes((value >> 8, value & 0xFF))
                reply = bytes(body)
        elif function == 0x06:
            if address not in self.registers:
                reply = bytes((station, 0x86, 0x02))
            else:
                self.registers[address] = word
                reply = request[:6]
            if station == 0:
                reply = None  # a broadcast is never answered
        answer = with_crc(reply) if reply is not None else None
        self.log("%s -> %s" % (request.hex(" "), answer.hex(" ") if answer else "no answer"))
        return answer

    def close(self):
        os.close(self.master)
        os.close(self.slave)


def main():
    parser = argparse.ArgumentParser(description="A Modbus RTU slave on a pseudo-terminal.")
    parser.add_argument("--db", help="parameter database (SQLite) whose values the registers hold")
    parser.add_argument("--station", type=int, default=1, help="slave address 1..247 (default 1)")
    parser.add_argument("--strict", action="store_true", help="frame requests by t3.5 of silence")
    parser.add_argument("--answer-ms", type=ms_range, default=(0, 0), metavar="A[-B]")
    parser.add_argument("--late-every", type=int, default=0, metavar="N")
    parser.add_argument("--late-ms", type=ms_list, default=[250], metavar="L1,L2,...")
    parser.add_argument("--double", type=ms_range, default=None, metavar="A[-B]")
    parser.add_argument("--max-block", type=block_size, default=125, metavar="N")
    parser.add_argument("--block-silent", action="store_true")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    if not 1 <= options.station <= 247 or options.late_every < 0:
        parser.error("bad --station or --late-every")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    peer = None
    try:
        peer = Peer(options, load_registers(options.db))
        print(peer.path, flush=True)
        peer.serve()
    except Stop:
        pass
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        if peer:
            peer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
