#!/usr/bin/env python3
"""An independent writer of the templates store file, for the C++ tests.

  store_oracle.py layout FILE   FILE holds a store as JSON in any key order;
                                the store is laid out again with its keys in
                                their written order, members left out or put
                                back by the writing rules, and printed as
                                json.dumps(v, indent=2, ensure_ascii=False)
"""
import json
import sys


def refuse_duplicates(pairs):
    seen = {}
    for key, value in pairs:
        if key in seen:
            raise ValueError(f"duplicate {key}")
        seen[key] = value
    return seen


def space(v):
    return {"type": v["type"], "id": v["id"], "name": v["name"]}


def shared_part(v, out):
    if v.get("space") is not None:
        out["space"] = space(v["space"])
    out["can_edit"] = v.get("can_edit", True)
    out["version"] = v.get("version", 0)
    out["guide_version"] = v.get("guide_version", 0)
    if v.get("inherited_chart_defaults_id") is not None:
        out["inherited_chart_defaults_id"] = v["inherited_chart_defaults_id"]


def google(v, file_key):
    out = {"id": v["id"], "name": v["name"], "url": v["url"], file_key: v[file_key]}
    if v.get("chart_defaults_id") is not None:
        out["chart_defaults_id"] = v["chart_defaults_id"]
    shared_part(v, out)
    return out


def shared_file(v):
    out = {
        "space": space(v["space"]),
        "can_edit": v["can_edit"],
        "version": v["version"],
        "sha256": v.get("sha256", ""),
        "file_version": v.get("file_version", 0),
        "guide_version": v.get("guide_version", 0),
    }
    if v.get("unsynced_copy") is not None:
        out["unsynced_copy"] = v["unsynced_copy"]
    return out


def pptx(v):
    out = {
        "id": v["id"],
        "name": v["name"],
        "file_name": v["file_name"],
        "slides": v["slides"],
        "builtin": v.get("builtin", False),
        "colors": list(v.get("colors", [])),
    }
    if v.get("chart_defaults_id") is not None:
        out["chart_defaults_id"] = v["chart_defaults_id"]
    if v.get("shared_file") is not None:
        out["shared_file"] = shared_file(v["shared_file"])
    return out


def office(v):
    return {"id": v["id"], "name": v["name"], "file_name": v["file_name"]}


def origin(v):
    out = {
        "kind": v["kind"],
        "target": v["target"],
        "template_id": v["template_id"],
        "guide_version": v.get("guide_version", 0),
    }
    if v.get("template_sha", ""):
        out["template_sha"] = v["template_sha"]
    out["at"] = v.get("at", 0)
    return out


def store(v):
    out = {
        "google_slides": [google(t, "presentation_id") for t in v.get("google_slides", [])],
        "powerpoint": [pptx(t) for t in v.get("powerpoint", [])],
        "google_docs": [google(t, "document_id") for t in v.get("google_docs", [])],
        "excel": [office(t) for t in v.get("excel", [])],
        "word": [office(t) for t in v.get("word", [])],
    }
    if v.get("blank_chart_defaults_id") is not None:
        out["blank_chart_defaults_id"] = v["blank_chart_defaults_id"]
    origins = v.get("origins", [])
    if origins:
        out["origins"] = [origin(o) for o in origins]
    return out


def main(argv):
    if argv[1] != "layout":
        sys.exit(f"unknown mode {argv[1]}")
    with open(argv[2], "rb") as f:
        value = json.loads(f.read().decode("utf-8"), object_pairs_hook=refuse_duplicates)
    sys.stdout.buffer.write(json.dumps(store(value), indent=2, ensure_ascii=False).encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv)
