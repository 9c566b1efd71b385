"""dodudov-partials' CSV (and its tracks CSV) written again from the
module's rows, on the program's own number formats, so that the two compare
as text: a value that rounds differently, a column out of place or a row too
many shows."""
import csv
import io
import os
import subprocess

PARTIALS = os.environ["DODUDOV_PARTIALS"]
COLUMNS = ["time_s", "frequency_hz", "level", "magnitude", "phase_deg",
           "sine", "quadrature", "magnitude_db", "refined"]
# The decimals of each fixed-point column.
DECIMALS = {"time_s": 6, "frequency_hz": 4, "magnitude": 9, "phase_deg": 3,
            "magnitude_db": 3}


def partials(*args):
    return subprocess.run([PARTIALS, "-q", *map(str, args)], check=True,
                          capture_output=True).stdout


def partials_csv(*args):
    return partials(*args, "-f", "csv").decode()


def partials_rows(*args):
    return list(csv.DictReader(io.StringIO(partials_csv(*args))))


def fixed(value, column):
    text = f"{float(value):.{DECIMALS[column]}f}"
    # The program never writes a zero with a minus sign.
    return text[1:] if text.lstrip("-0.") == "" and text[0] == "-" else text


def csv_text(rows, mode="magnitude", peaks=False, averaged=False):
    """The CSV of rows. The sine mode has no magnitude columns; an average
    of frames (the magnitude mode's whole input past a second) has no
    integer sums; only peaks say whether they were refined."""
    magnitude = mode == "magnitude"
    lines = [",".join(COLUMNS)]
    for r in rows:
        cells = [
            fixed(r["time_s"], "time_s"),
            fixed(r["frequency_hz"], "frequency_hz"),
            str(int(r["level"])),
            fixed(r["magnitude"], "magnitude") if magnitude else "",
            fixed(r["phase_deg"], "phase_deg") if magnitude else "",
            "" if averaged else str(int(r["sine"])),
            str(int(r["quadrature"])) if magnitude and not averaged else "",
            fixed(r["magnitude_db"], "magnitude_db") if magnitude else "",
            str(int(r["refined"])) if peaks else "",
        ]
        lines.append(",".join(cells))
    return "\n".join(lines) + "\n"


def tracks_csv(rows):
    """The tracks CSV of tracks() rows: their columns, integers as they are."""
    names = list(rows.dtype.names)
    lines = [",".join(names)]
    for r in rows:
        lines.append(",".join(
            fixed(r[n], n) if n in DECIMALS else str(int(r[n]))
            for n in names))
    return "\n".join(lines) + "\n"
