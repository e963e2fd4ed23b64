#!/usr/bin/env python3
"""Writes the expected parameter files and setting reports of this folder.

The names, row texts and value rules below are copied by hand from the
description of the file formats (docs/formats.md), not taken from the
programs, so that the tests compare the programs against the documented bytes.

    make_expected.py          write the files next to this script
    make_expected.py --check  compare them, exit 1 on any difference
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# --- Slot names ---------------------------------------------------------------

CONSOLE_NAMES = [
    "Motor1: Perioden pro Umdrehung",
    "Motor2: Perioden pro Umdrehung",
    "Motor1: Getriebeuntersetzung",
    "Motor2: Getriebeuntersetzung",
    "Motor1: Getriebespiel-Ausgleichszeit * 10ms",
    "Motor2: Getriebespiel-Ausgleichszeit * 10ms",
    "Motor1: Strom * 10mA (fuer hohe Drehzahl)",
    "Motor2: Strom * 10mA (fuer hohe Drehzahl)",
    "Motor1: Stromregler-Umschaltfrequenz in Hz",
    "Motor2: Stromregler-Umschaltfrequenz in Hz",
    "Motor1: Drehrichtung",
    "Motor2: Drehrichtung",
    "Motor1: Beschleunigung",
    "Motor2: Beschleunigung",
    "Stufe1 * 0.05",
    "Stufe2 * 0.05",
    "Stufe3 * 0.05",
    "Stufe4 * 0.05",
    "Stufe5 * 0.05",
    "Encoder ja/nein",
    "Ex_N_S",
    "Helligkeit Text",
    "Helligkeit Lampe",
    "Motor1: Aufloesung Encoder (Linienzahl * 4)",
    "Motor2: Aufloesung Encoder (Linienzahl * 4)",
    "Motor1: Drehrichtung Encoder",
    "Motor2: Drehrichtung Encoder",
    "Motor1: Getriebespielausgleichs-Frequenz in Hz",
    "Motor2: Getriebespielausgleichs-Frequenz in Hz",
    "Toleranz-Winkel * 0.01 Grad",
    "Motor1: Kometen-Nachfuehrung * 0.01 Min/Tag",
    "Motor2: Kometen-Nachfuehrung * 0.1 Winkelmin/Tag",
    "Zaehnezahl Rektaszension",
    "PEC Deklination ja/nein",
    "Timer ja/nein",
    "Belichtungszeit in Minuten",
    "Objekt Rektaszension in 1/10 Minuten",
    "Objekt Deklination in Bogenminuten (von -90 Grad an)",
    "laufende Nummer Messier",
    "laufende Nummer NGC",
    "laufende Nummer IC",
    "laufende Nummer Stern",
    "Tastenvertauschung, Bit0: O/W,  Bit1: N/S",
    "SetRef Rektaszension in 1/10 Minuten ",
    "SetRef Deklination in Bogenminuten (von -90 Grad an)",
    "nicht verwendet",
    "Motor1: Strom * 10mA (fuer niedrige Drehzahl)",
    "Motor2: Strom * 10mA (fuer niedrige Drehzahl)",
    "Spiralabstand",
    "Aktuelles Datum (Tage ab Referenztag)",
    "Aktuelle Weltzeit (*10min)",
    "Motor1: Kurvenform 0: Mikro, 1: Halb, 2: Voll",
    "Motor2: Kurvenform 0: Mikro, 1: Halb, 2: Voll",
    "Referenzobjekte: 0: 1 Stern, 1: 2 Sterne",
    "Sprache: 0, deutsch, 1, englisch",
    "Motor 1: Strom-Umschaltfrequenz in Hz",
    "Motor 2: Strom-Umschaltfrequenz in Hz",
    "Motor1: 4. Harmonische in Prozent",
    "Motor2: 4. Harmonische in Prozent",
    "", "", "", "", "",
]
assert len(CONSOLE_NAMES) == 64

DOS_NAMES = list(CONSOLE_NAMES)
DOS_NAMES[45] = ""
DOS_NAMES[54] = "Sprache: 0 = deutsch, 1 = englisch"
DOS_NAMES[57] = ""
DOS_NAMES[58] = ""

# --- Value rules --------------------------------------------------------------

def current(v): return v * 10
def frequency(v): return v
def full_steps(v): return v * 4
def plain(v): return v
def time(v): return v * 0.01
def rate(v): return v * 0.05

def waveform(v): return 0 if v == 0 else 1 if v == 1 else 2
def direction(v): return 0 if v == 0 else 1
def yes_no(v): return 0 if v == 0 else 1
def language(v): return 0 if v == 0 else 1
def key_layout(v): return v & 3

# A row is a list of items: a plain text, (format, rule, address) for a value,
# or (texts, rule, address) for a choice, texts indexed by what the rule gives.

def two(label, left, right, rule, a1, a2):
    return [label, (left, rule, a1), (right, rule, a2)]

GER_WAVE_L = ["Mikroschritt        ", "Halbschritt         ", "Vollschritt         "]
GER_WAVE_R = ["Mikroschritt        \n\n", "Halbschritt         \n\n", "Vollschritt         \n\n"]
GER_DIR_L = ["links               ", "rechts              "]
GER_DIR_R = ["links\n\n", "rechts\n\n"]
GER_YES_NO = ["nein\n\n", "ja\n\n"]
GER_LAYOUT = [
    "oben: Nord  unten: Sued  links: Ost  rechts: West\n\n",
    "oben: Nord  unten: Sued  links: West  rechts: Ost\n\n",
    "oben: Sued  unten: Nord  links: Ost  rechts: West\n\n",
    "oben: Sued  unten: Nord  links: West  rechts: Ost\n\n",
]

GERMAN = [
    ["    Ihre Fernrohr-Steuerung KT7 ist im Lieferzustand wie folgt eingestellt:\n\n"],
    ["    (Sie koennen alle Einstellungen Ihren Wuenschen entsprechend veraendern) \n\n"],
    ["                                    Motor 1             Motor 2  \n"],
    ["                                    Rektaszension       Deklination\n\n"],
    two("    Strom bei kleiner Drehzahl:         ", "%4dmA              ", "%4dmA\n\n", current, 46, 47),
    two("    Strom bei grosser Drehzahl:         ", "%4dmA              ", "%4dmA\n\n", current, 6, 7),
    ["    Bei dieser Frequenz wird der        \n"],
    two("    Strom umgeschaltet (Freq1):         ", "%3dHz               ", "%3dHz\n\n", frequency, 55, 56),
    ["    Oberhalb dieser Frequenz wird       \n"],
    ["    der Stromregler in den schnellen    \n"],
    two("    Modus umgeschaltet (Freq2):         ", "%3dHz               ", "%3dHz\n\n", frequency, 8, 9),
    two("    Vollschritte pro Umdrehung:         ", "%4d                ", "%4d\n\n", full_steps, 0, 1),
    two("    Getriebe-Untersetzung:              ", "%5d               ", "%5d\n\n", plain, 2, 3),
    ["    Kurvenform:                         ", (GER_WAVE_L, waveform, 51), (GER_WAVE_R, waveform, 52)],
    two("    Beschleunigung:                     ", "%3d                 ", "%3d\n\n", plain, 12, 13),
    two("    Getriebespiel-Ausgleichszeit:       ", "%4.2fsec             ", "%4.2fsec\n\n", time, 4, 5),
    ["    Mit dieser Frequenz wird            \n"],
    ["    der Getriebespiel-Ausgleich         \n"],
    two("    durchgefuehrt (Freq3):              ", "%3dHz               ", "%3dHz\n\n", frequency, 27, 28),
    ["    Drehrichtung:                       ", (GER_DIR_L, direction, 10), (GER_DIR_R, direction, 11)],
    two("    Winkelencoder-Aufloesung:           ", "%5d               ", "%5d\n\n", plain, 23, 24),
    ["    Winkelencoder-Drehrichtung:         ", (GER_DIR_L, direction, 25), (GER_DIR_R, direction, 26)],
    ["    Winkelencoder vorhanden: ", (GER_YES_NO, yes_no, 19)],
    [("    Zaehnezahl Rektaszensions-Zahnrad: %4d\n\n", plain, 32)],
    ["    PEC-Korrekturen in Deklination: ", (GER_YES_NO, yes_no, 33)],
    ["    Timer-Funktion: ", (GER_YES_NO, yes_no, 34)],
    [("    Belichtungszeit: %4d Minuten\n\n", plain, 35)],
    ["    Sprache:   ", (["deutsch\n\n", "englisch\n\n"], language, 54)],
    ["    Tastenbelegung:  ", (GER_LAYOUT, key_layout, 42)],
    ["    Geschwindigkeits-Stufen:\n"],
    [("    Stufe 1: %6.2fx\n", rate, 14)],
    [("    Stufe 2: %6.2fx\n", rate, 15)],
    [("    Stufe 3: %6.2fx\n", rate, 16)],
    [("    Stufe 4: %6.2fx\n", rate, 17)],
    [("    Stufe 5: %6.2fx\n", rate, 18)],
]
assert len(GERMAN) == 35

ENG_WAVE_L = ["Microstep           ", "Half Step           ", "Full Step           "]
ENG_WAVE_R = ["Microstep           \n\n", "Half Step           \n\n", "Full Step           \n\n"]
ENG_DIR_L = ["left                ", "right               "]
ENG_YES_NO = ["no\n\n", "yes\n\n"]
ENG_LAYOUT = [
    "top: north  below: south  left: east  right: west\n\n",
    "top: north  below: south  left: west  right: east\n\n",
    "top: south  below: north  left: east  right: west\n\n",
    "top: south  below: north  left: west  right: east\n\n",
]
ENG_ROW7 = "    High Coil Current" + " " * 20 + "\n"

ENGLISH = [
    ["    The Factory Setting of your KT7 Telescope Drive Unit is as follows:\n\n"],
    ["    (You can change all settings according to your requirements) \n\n"],
    ["                                       Motor 1             Motor 2  \n"],
    ["                                       Right Ascension     Declination\n\n"],
    ["    Low Coil Current                    \n"],
    two("    (for low speed):                    ", "%4dmA              ", "%4dmA\n\n", current, 46, 47),
    [ENG_ROW7],
    two("    (for high speed):                   ", "%4dmA              ", "%4dmA\n\n", current, 6, 7),
    ["    The coil current is switched        \n"],
    ["    from low to high at this            \n"],
    two("    frequency (Freq1):                  ", "%3dHz               ", "%3dHz\n\n", frequency, 55, 56),
    ["    The current regulator is            \n"],
    ["    switched into the faster mode       \n"],
    two("    at this frequency (Freq2):          ", "%3dHz               ", "%3dHz\n\n", frequency, 8, 9),
    two("    Full Steps per Motor Revolution:    ", "%4d                ", "%4d\n\n", full_steps, 0, 1),
    two("    Gear reduction ratio:               ", "%5d               ", "%5d\n\n", plain, 2, 3),
    ["    Current Waveform:                   ", (ENG_WAVE_L, waveform, 51), (ENG_WAVE_R, waveform, 52)],
    two("    Acceleration:                       ", "%3d                 ", "%3d\n\n", plain, 12, 13),
    two("    Gear clearance time:                ", "%4.2fsec             ", "%4.2fsec\n\n", time, 4, 5),
    ["    This frequency is used for gear     \n"],
    two("    clearance compensation (Freq3):     ", "%3dHz               ", "%3dHz\n\n", frequency, 27, 28),
    ["    Turn Direction:                     ", (ENG_DIR_L, direction, 10),
     (["left \n\n", "right \n\n"], direction, 11)],
    two("    Encoder Resolution:                 ", "%5d               ", "%5d\n\n", plain, 23, 24),
    ["    Encoder Direction:                  ", (ENG_DIR_L, direction, 25),
     (["left\n\n", "right\n\n"], direction, 26)],
    ["    Encoders available: ", (ENG_YES_NO, yes_no, 19)],
    [("    Teeth count of RA worm wheel: %4d\n\n", plain, 32)],
    ["    Declination PEC Corrections: ", (ENG_YES_NO, yes_no, 33)],
    ["    Timer Function: ", (ENG_YES_NO, yes_no, 34)],
    [("    Exposure Time: %4d Minutes\n\n", plain, 35)],
    ["    Language: ", (["German\n\n", "English\n\n"], language, 54)],
    ["    Key assignment:  ", (ENG_LAYOUT, key_layout, 42)],
    ["    Speed Rates:\n"],
    [("    Rate 1: %6.2fx\n", rate, 14)],
    [("    Rate 2: %6.2fx\n", rate, 15)],
    [("    Rate 3: %6.2fx\n", rate, 16)],
    [("    Rate 4: %6.2fx\n", rate, 17)],
    [("    Rate 5: %6.2fx\n", rate, 18)],
]
assert len(ENGLISH) == 37
assert len(ENG_ROW7) == 42  # 41 characters and the line end

# --- Files --------------------------------------------------------------------

def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


def parameter_file(values, names):
    return b"".join(crlf("%5d  %3d  %s\n" % (values[a], a, names[a])) for a in range(64))


def render_item(item, values):
    if isinstance(item, str):
        return item
    what, rule, address = item
    if isinstance(what, list):
        return what[rule(values[address])]
    return what % rule(values[address])


def report(rows, values, dos):
    text = ""
    for number, row in enumerate(rows, start=1):
        line = "".join(render_item(item, values) for item in row)
        if dos and number == 2:
            line = line.replace("koennen", "k\x94nnen") + "\n"
        if dos and rows is ENGLISH and number == 7:
            line = "    High Coil Current" + " " * 19 + "\n"
        text += line
    if dos:
        text += "\f"
    return crlf(text)


def read_buffers():
    buffers = {"zero": [0] * 64}
    with open(os.path.join(HERE, "buffers.txt")) as listing:
        for line in listing:
            if line.startswith("#") or not line.strip():
                continue
            name, address, value = line.split()
            buffers.setdefault(name, [0] * 64)[int(address)] = int(value)
    return buffers


def expected_files():
    buffers = read_buffers()
    files = {}
    for name in ("zero", "realistic"):
        files["param_console_%s.txt" % name] = parameter_file(buffers[name], CONSOLE_NAMES)
        files["param_dos_%s.txt" % name] = parameter_file(buffers[name], DOS_NAMES)
    files["param_console_negative.txt"] = parameter_file(buffers["negative"], CONSOLE_NAMES)
    for language, rows in (("german", GERMAN), ("english", ENGLISH)):
        for name in ("zero", "realistic", "choices", "negative"):
            forms = ("console",) if name == "negative" else ("console", "dos")
            for form in forms:
                files["report_%s_%s_%s.txt" % (language, form, name)] = report(rows, buffers[name], form == "dos")
    return files


def write_or_check(folder, files, arguments):
    """Writes the files into folder, or with --check lists those that differ."""
    check = "--check" in arguments
    differing = []
    for file_name, content in sorted(files.items()):
        path = os.path.join(folder, file_name)
        if check:
            with open(path, "rb") as existing:
                if existing.read() != content:
                    differing.append(file_name)
        else:
            with open(path, "wb") as out:
                out.write(content)
    for file_name in differing:
        print("differs: " + file_name)
    return 1 if differing else 0


def main():
    return write_or_check(HERE, expected_files(), sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
