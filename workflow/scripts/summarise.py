#!/usr/bin/env python3
# workflow/scripts/summarise.py -- the workflow's summary: one table row per data set from its
# result files, and one figure that compares the data sets.
#
#   summarise.py table --manifest JSON [--intervals] --out summary.tsv
#   summarise.py figure --summary summary.tsv --out summary.png
#
# The results of a run are read from tavrigen_results.json when it exists, else from
# tavrigen_estimatedparameters.txt (theta, rho, core) and tavrigen_pvalue.txt. Numbers are copied
# as the files hold them, so the table shows the digits tavrigen wrote. A p-value below 1/N (no
# simulated data set fitted worse than the data) is written "below 1/N", as the report says it.
import argparse
import json
import math
import os
import sys

NA = "NA"
COLUMNS = ["name", "n", "families", "theta", "rho", "core", "theta_over_rho", "p_value"]
INTERVAL_COLUMNS = [f"{p}_{end}" for p in ("theta", "rho", "core") for end in ("lower", "upper")]
RESULTS_JSON = "tavrigen_results.json"
PARAMETER_FILE = "tavrigen_estimatedparameters.txt"
PVALUE_FILE = "tavrigen_pvalue.txt"


def number_text(value):
    """A JSON number as text: integers without a point, others in Python's shortest form."""
    if isinstance(value, bool) or value is None:
        return NA
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value) if math.isfinite(value) else NA
    return str(value)


def p_value_text(test):
    """The p-value of a test object of the results file: "below 1/N" when it has an upper bound."""
    bound = test.get("p_value_upper_bound")
    if isinstance(bound, float) and bound > 0:
        return "below 1/%d" % round(1 / bound)
    return number_text(test.get("p_value"))


def upper_bound(text):
    """1/N for a "below 1/N" text, else None."""
    if text.startswith("below 1/"):
        try:
            return 1 / int(text[len("below 1/"):])
        except (ValueError, ZeroDivisionError):
            return None
    return None


def read_text(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return None


def spectrum_figures(run_dir):
    """n and the number of gene families, from the spectrum that tavrigen-prep wrote."""
    text = read_text(os.path.join(run_dir, "gfs.txt"))
    if text is None:
        return NA, NA
    values = [float(v) for v in text.split()]
    total = sum(values)
    return str(len(values)), str(int(total)) if total == int(total) else repr(total)


def read_results(run_dir, intervals):
    """The result columns of one finished run; NA where a value is not there."""
    row = {c: NA for c in ("theta", "rho", "core", "p_value")}
    row.update({c: NA for c in INTERVAL_COLUMNS} if intervals else {})
    n, families = spectrum_figures(run_dir)
    row["n"], row["families"] = n, families
    pvalue_text = read_text(os.path.join(run_dir, PVALUE_FILE))
    results_text = read_text(os.path.join(run_dir, RESULTS_JSON))
    if results_text is not None:
        results = json.loads(results_text)
        estimates = results.get("estimates", {})
        for key in ("theta", "rho", "core"):
            row[key] = number_text(estimates.get(key))
        test = results.get("neutrality_test", {})
        if test.get("ran"):
            row["p_value"] = p_value_text(test)
        elif pvalue_text is not None:
            # A test run in shards: tavrigen-combine wrote its p-value beside the fit's results.
            row["p_value"] = pvalue_text.split()[0] if pvalue_text.split() else NA
        if intervals:
            for key in ("theta", "rho", "core"):
                bounds = (results.get("intervals") or {}).get(key) or {}
                row[f"{key}_lower"] = number_text(bounds.get("lower"))
                row[f"{key}_upper"] = number_text(bounds.get("upper"))
        n_json = (results.get("inputs") or {}).get("n")
        if n_json is not None:
            row["n"] = number_text(n_json)
    else:
        parameters = (read_text(os.path.join(run_dir, PARAMETER_FILE)) or "").split()
        if len(parameters) >= 3:
            row["theta"], row["rho"], row["core"] = parameters[:3]
        if pvalue_text is not None and pvalue_text.split():
            row["p_value"] = pvalue_text.split()[0]
    try:
        row["theta_over_rho"] = "%.6g" % (float(row["theta"]) / float(row["rho"]))
    except (ValueError, ZeroDivisionError):
        row["theta_over_rho"] = NA
    return row


def first_failure(status_files):
    """The reason of the first step that failed, or None when every step went through."""
    for path in status_files:
        text = read_text(path)
        if text is None:
            return f"{os.path.basename(path)} is missing"
        line = text.splitlines()[0] if text.strip() else ""
        if line != "ok":
            return line.split("\t", 1)[1] if "\t" in line else (line or f"{path} is empty")
    return None


def write_table(args):
    manifest = json.loads(args.manifest)
    columns = COLUMNS + (INTERVAL_COLUMNS if args.intervals else []) + ["status"]
    lines = ["\t".join(columns)]
    for entry in manifest:
        row = {c: NA for c in columns}
        row["name"] = entry["name"] or NA
        if entry.get("problem"):
            row["status"] = "failed: " + entry["problem"]
        else:
            failure = first_failure(entry["statuses"])
            row.update(read_results(entry["dir"], args.intervals))
            row["status"] = "ok" if failure is None else "failed: " + failure
        lines.append("\t".join(row[c].replace("\t", " ") for c in columns))
    temporary = args.out + ".tmp"
    with open(temporary, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(temporary, args.out)


def read_summary(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def value(row, key):
    try:
        v = float(row.get(key, NA))
    except ValueError:
        return None
    return v if math.isfinite(v) else None


def label_of(row):
    """A data set's name with its number of genomes, and whether it failed."""
    label = row["name"]
    if row.get("n", NA) != NA:
        label += " (n = %s)" % row["n"]
    return label if row["status"] == "ok" else label + " (failed)"


def write_figure(args):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = read_summary(args.summary)
    panels = [("theta", "gain rate theta"), ("rho", "loss rate rho"),
              ("theta_over_rho", "theta / rho (dispensable genes per genome)"),
              ("p_value", "p-value of the neutrality test")]
    height = 2.0 + 0.35 * max(len(rows), 1)
    fig, axes = plt.subplots(1, len(panels), figsize=(4 * len(panels), height), sharey=True,
                             squeeze=False)
    positions = list(range(len(rows)))[::-1]
    labels = [label_of(r) for r in rows]
    drawn = {"point": False, "bound": False}
    for ax, (key, title) in zip(axes[0], panels):
        for y, row in zip(positions, rows):
            v = value(row, key)
            if key == "p_value" and v is None and upper_bound(row.get(key, NA)) is not None:
                # Below 1/N: a triangle pointing left from the bound.
                ax.plot(upper_bound(row[key]), y, "<", color="tab:blue", markerfacecolor="white",
                        label=None if drawn["bound"] else "below 1/N (no simulated run fitted worse)")
                drawn["bound"] = True
                continue
            if v is None:
                continue
            low, high = value(row, key + "_lower"), value(row, key + "_upper")
            if low is not None and high is not None:
                ax.errorbar(v, y, xerr=[[max(v - low, 0)], [max(high - v, 0)]], fmt="o",
                            color="tab:blue", capsize=3)
            else:
                ax.plot(v, y, "o", color="tab:blue")
        if key == "p_value":
            ax.axvline(0.05, color="tab:red", linestyle="--", linewidth=1, label="p = 0.05")
            ax.set_xlim(0, 1)
            ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.12), fontsize=8, frameon=False)
        ax.set_title(title, fontsize=10)
        ax.grid(axis="x", alpha=0.3)
    axes[0][0].set_yticks(positions)
    axes[0][0].set_yticklabels(labels)
    for tick, row in zip(axes[0][0].get_yticklabels(), rows):
        if row["status"] != "ok":
            tick.set_color("grey")
    axes[0][0].set_ylim(-0.5, len(rows) - 0.5)
    fig.tight_layout()
    temporary = args.out + ".tmp.png"
    fig.savefig(temporary, dpi=100)
    os.replace(temporary, args.out)


def main():
    parser = argparse.ArgumentParser(description="summary table and figure of the workflow")
    sub = parser.add_subparsers(dest="command", required=True)
    table = sub.add_parser("table")
    table.add_argument("--manifest", required=True)
    table.add_argument("--intervals", action="store_true")
    table.add_argument("--out", required=True)
    figure = sub.add_parser("figure")
    figure.add_argument("--summary", required=True)
    figure.add_argument("--out", required=True)
    args = parser.parse_args()
    if args.command == "table":
        write_table(args)
    else:
        write_figure(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
