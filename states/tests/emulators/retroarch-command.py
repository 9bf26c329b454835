"""Sends RetroArch network commands to 127.0.0.1:55355, in order.

Arguments are commands, plus two of its own: 'wait' (until GET_STATUS says
PLAYING) and 'sleepSECONDS'.
"""
import socket
import sys
import time

ADDRESS = ("127.0.0.1", 55355)


def send(command, reply=False):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(0.3)
        sock.sendto(command.encode(), ADDRESS)
        if reply:
            try:
                return sock.recv(4096).decode(errors="replace")
            except OSError:
                return ""
    return ""


for argument in sys.argv[1:]:
    if argument == "wait":
        for _ in range(200):
            if "PLAYING" in send("GET_STATUS", reply=True):
                break
            time.sleep(0.1)
        else:
            sys.exit("RetroArch did not start playing")
    elif argument.startswith("sleep"):
        time.sleep(float(argument[len("sleep"):]))
    else:
        send(argument)
