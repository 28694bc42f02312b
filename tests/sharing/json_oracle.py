#!/usr/bin/env python3
"""Python's reading of the sharing module's JSON, for the C++ tests.

  json_oracle.py pretty FILE        the document re-written as
                                    json.dumps(v, indent=2, ensure_ascii=False)
  json_oracle.py strict FILE        "ok", "duplicate" (a member given twice in
                                    one object) or "invalid"
  json_oracle.py error STATUS FILE  the error text of a reply outside 2xx whose
                                    body is FILE's bytes
"""
import json
import sys


class Duplicate(ValueError):
    pass


def refuse_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise Duplicate(key)
        seen[key] = value
    return seen


def read_strict(raw):
    return json.loads(raw.decode("utf-8"), object_pairs_hook=refuse_duplicates)


def error_text(status, raw):
    text = raw.decode("utf-8", "replace")
    try:
        value = json.loads(text)
    except ValueError:
        value = None
    if isinstance(value, dict):
        errors = value.get("errors")
        if isinstance(errors, dict) and errors:
            taken = errors[sorted(errors)[0]]
            if isinstance(taken, list) and taken:
                taken = taken[0]
            if isinstance(taken, str):
                return f"{status} {taken}"
        message = value.get("message")
        if isinstance(message, str):
            return f"{status} {message}"
    return f"{status} {text[:200]}"


def main(argv):
    mode = argv[1]
    if mode == "pretty":
        with open(argv[2], "rb") as f:
            value = read_strict(f.read())
        sys.stdout.buffer.write(json.dumps(value, indent=2, ensure_ascii=False).encode("utf-8"))
    elif mode == "strict":
        with open(argv[2], "rb") as f:
            raw = f.read()
        try:
            read_strict(raw)
            print("ok", end="")
        except Duplicate:
            print("duplicate", end="")
        except ValueError:
            print("invalid", end="")
    elif mode == "error":
        with open(argv[3], "rb") as f:
            sys.stdout.buffer.write(error_text(int(argv[2]), f.read()).encode("utf-8"))
    else:
        sys.exit(f"unknown mode {mode}")


if __name__ == "__main__":
    main(sys.argv)
