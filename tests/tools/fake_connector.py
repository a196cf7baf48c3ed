#!/usr/bin/python3
"""A stand-in for the payment connectors and the coupon print program.

As a connector (any name but "dosprint..."), run in its folder: appends its
arguments to journal.txt (one JSON list per call) and answers from
scenario.json, a map from the command word to the answers of its successive
calls (the last one repeats). An answer is a text, or an object with:
  "text"  what goes to standard output (default "")
  "sleep" seconds to wait before answering (a late answer)
  "size"  that many bytes of "9" written before the text (a huge answer)
  "exit"  the exit status (default 0)
It also writes a line to its standard error, which must not reach the
answer.

As the print program ("dosprint", run in the data directory with the
coupon's path): appends the path and the file's contents to printed.txt.
"""
import json
import os
import sys
import time


def main():
    name = os.path.basename(sys.argv[0])
    if name.lower().startswith("dosprint"):
        path = sys.argv[1] if len(sys.argv) > 1 else ""
        with open(path, "rb") as f:
            data = f.read()
        with open("printed.txt", "ab") as out:
            out.write(json.dumps([path, data.decode("latin-1")]).encode() + b"\n")
        return 0

    args = sys.argv[1:]
    with open("journal.txt", "a", encoding="utf-8") as j:
        j.write(json.dumps(args, ensure_ascii=False) + "\n")
    sys.stderr.write("connector noise on stderr\n")
    word = args[0] if args else ""
    try:
        with open("scenario.json", encoding="utf-8") as f:
            scenario = json.load(f)
    except FileNotFoundError:
        scenario = {}
    try:
        with open("state.json", encoding="utf-8") as f:
            state = json.load(f)
    except FileNotFoundError:
        state = {}
    answers = scenario.get(word, [""])
    n = state.get(word, 0)
    state[word] = n + 1
    with open("state.json", "w", encoding="utf-8") as f:
        json.dump(state, f)
    answer = answers[min(n, len(answers) - 1)] if answers else ""
    if isinstance(answer, str):
        answer = {"text": answer}
    if answer.get("sleep"):
        time.sleep(answer["sleep"])
    out = sys.stdout.buffer
    if answer.get("size"):
        chunk = b"9" * 65536
        left = answer["size"]
        while left > 0:
            out.write(chunk[: min(left, len(chunk))])
            left -= len(chunk)
    out.write(answer.get("text", "").encode("utf-8"))
    out.flush()
    return answer.get("exit", 0)


if __name__ == "__main__":
    sys.exit(main())
