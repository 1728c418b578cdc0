#!/usr/bin/env python3
"""Writes builtin_texts.cpp: the language texts and pictures the program ships.

The texts are kept here as readable Unicode and written into the C++ source as the
bytes of each language's code page (Windows-1250 for Czech, Windows-1252 for English),
so the compiled program holds exactly the bytes a language file on disk would hold.
Run it after changing a text:  python3 src/language/builtin_texts_gen.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------- pictures

PALETTE = [  # 16 colours, (r, g, b)
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DRED, TEAL, SILVER, GREY, RED, BLUE, WHITE = 0, 1, 6, 7, 8, 9, 12, 15
NAVY = 4


def rows_4bit(pixels):
    """Bottom-up rows of 4-bit pixels, each row padded to 4 bytes."""
    out = b""
    for y in range(15, -1, -1):
        row = pixels[y]
        data = bytes((row[x] << 4) | row[x + 1] for x in range(0, 16, 2))
        out += data + b"\0" * ((4 - len(data) % 4) % 4)
    return out


def palette_bytes():
    return b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)


def icon_file(pixels):
    """A Windows icon file with one 16x16, 16-colour image and an all-opaque mask."""
    xor = rows_4bit(pixels)
    mask = b"\0\0\0\0" * 16
    header = struct.pack("<IiiHHIIiiII", 40, 16, 32, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = header + palette_bytes() + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 16, 16, 16, 0, 1, 4, len(image), 6 + 16)
    return icondir + entry + image


def bitmap_file(pixels):
    """A 16x16, 16-colour device-independent bitmap file."""
    xor = rows_4bit(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 4, 0, len(xor), 0, 0, 16, 0)
    body = header + palette_bytes() + xor
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, 14 + 64 + 40) + body


def czech_flag():
    p = [[WHITE if y < 8 else RED for x in range(16)] for y in range(16)]
    p[0] = [BLACK] * 16
    p[15] = [BLACK] * 16
    for y in range(1, 15):
        reach = min(y, 15 - y)  # the wedge from the hoist to the middle
        for x in range(16):
            if x <= reach:
                p[y][x] = BLUE
    return p


def uk_flag():
    p = [[NAVY for x in range(16)] for y in range(16)]
    for y in range(16):
        for x in range(16):
            if abs(x - y) <= 1 or abs(x - (15 - y)) <= 1:
                p[y][x] = WHITE
            if x == y or x == 15 - y:
                p[y][x] = RED
            if 6 <= x <= 9 or 6 <= y <= 9:
                p[y][x] = WHITE
            if 7 <= x <= 8 or 7 <= y <= 8:
                p[y][x] = RED
    return p


def whiteboard():
    # Teal (the transparent colour) around a white board with a grey frame.
    p = [[TEAL for x in range(16)] for y in range(16)]
    for y in range(16):
        for x in range(16):
            if x in (0, 15) or y in (0, 15):
                p[y][x] = GREY
            elif x in (1, 14) or y in (1, 14):
                p[y][x] = SILVER
            else:
                p[y][x] = WHITE
    return p


def two_flags():
    # Two small overlapping flags, Czech behind and British in front, on teal (the
    # transparent colour, $808000), so the white of the flags stays white.
    p = [[TEAL for x in range(16)] for y in range(16)]
    for y in range(1, 9):  # 10 x 8 from the top left
        for x in range(0, 10):
            p[y][x] = WHITE if y < 5 else RED
            if x <= min(y - 1, 8 - y):  # the wedge from the hoist
                p[y][x] = BLUE
    for y in range(6, 15):  # 10 x 9 at the bottom right
        for x in range(6, 16):
            u, v = x - 6, y - 6
            p[y][x] = NAVY
            if abs(u * 9 - v * 10) <= 12 or abs(u * 9 - (8 - v) * 10) <= 12:
                p[y][x] = WHITE
            if u in (4, 5) or v == 4:
                p[y][x] = WHITE
            if u == 4 or v == 4:
                p[y][x] = RED
    return p


def hexstr(data):
    return "".join("%02X" % b for b in data)


# ---------------------------------------------------------------- texts

def block(name, pairs):
    lines = ["[%s]" % name]
    for k, v in pairs:
        lines.append("%s=%s" % (k, v))
    lines.append("")
    return lines


def q(text):
    """A quoted literal (quotes doubled), for values with blanks at their ends."""
    return '"' + text.replace('"', '""') + '"'


DAY_REFS = [("DayOfWeekCombo_%d" % i, '@"General",LOCALE_SDAYNAME%d' % (i + 1)) for i in range(7)]


def common(lang):
    if lang == "cs":
        words = [("Yes", "Ano", "&Ano"), ("No", "Ne", "&Ne"), ("OK", "OK", "&OK"),
                 ("Cancel", "Storno", "&Storno"), ("Help", "Nápověda", "Nápo&věda"),
                 ("Apply", "Použít", "&Použít"), ("Background", "Na pozadí", "Na po&zadí"),
                 ("Skip", "Přeskočit", "Př&eskočit"), ("Cut", "Vyjmout", "&Vyjmout"),
                 ("Copy", "Kopírovat", "&Kopírovat"), ("Paste", "Vložit", "V&ložit")]
        not_found = "Nelze najít soubor %1"
        day_hint = "Den v týdnu"
    else:
        words = [("Yes", "Yes", "&Yes"), ("No", "No", "&No"), ("OK", "OK", "&OK"),
                 ("Cancel", "Cancel", "&Cancel"), ("Help", "Help", "&Help"),
                 ("Apply", "Apply", "&Apply"), ("Background", "Background", "&Background"),
                 ("Skip", "Skip", "&Skip"), ("Cut", "Cut", "Cu&t"),
                 ("Copy", "Copy", "&Copy"), ("Paste", "Paste", "&Paste")]
        not_found = "Cannot find file %1"
        day_hint = "Day of week"
    plain = [(k, v) for k, v, _ in words] + [("FileNotFound", not_found),
                                              ("DayOfWeekCombo_Count", "7")] + DAY_REFS + [
        ("DayOfWeekCombo_Hint", day_hint)]
    shortcuts = [(k, v) for k, _, v in words]
    return block("Common", plain) + block("Common.Shortcuts", shortcuts)


def modem_sections(lang):
    cs = lang == "cs"
    reseted = ("Zařízení bylo pravděpodobně odpojeno. Zkusit znovu od začátku?" if cs else
               "Device has been probably disconnected. Try from beginning?")
    dect_reseted = ("Modul DECT byl pravděpodobně odpojen. Zkusit znovu od začátku?" if cs else
                    "DECT module has been probably disconnected. Try from beginning?")
    hints = [("HintS%d" % i, "") for i in range(1, 11)]
    modem = block("ZelDECTModem", [
        ("DeviceReseted", reseted),
        ("DeviceUntested", "Netestováno" if cs else "Untested"),
        ("DeviceUnknown", "Neznámé" if cs else "Unknown"),
        ("DeviceError", "Chyba" if cs else "Error"),
        ("HintAT", "(Test přítomnosti)" if cs else "(Presence test)"),
        ("HintDataMode", "Datový režim" if cs else "Data mode"),
        ("HintS0", "Počet zazvonění" if cs else "Number of rings"),
    ] + hints)
    gsm = block("ZelDECTModem.Modem", [
        ("DeviceReseted", reseted),
        ("ModemPresent", "Modem je připojen" if cs else "Modem present"),
        ("ModemNotFound", "Modem nenalezen" if cs else "Modem not found"),
        ("CPINUnknown", "Stav SIM karty neznámý" if cs else "SIM card state unknown"),
        ("CPINNoCard", "SIM karta chybí" if cs else "No SIM card"),
        ("CPINBlocked", "SIM karta je zablokována" if cs else "SIM card blocked"),
        ("CPINPIN", "Vyžadován PIN" if cs else "PIN required"),
        ("CPINPIN2", "Vyžadován PIN2" if cs else "PIN2 required"),
        ("CPINPUK", "Vyžadován PUK" if cs else "PUK required"),
        ("CPINPUK2", "Vyžadován PUK2" if cs else "PUK2 required"),
        ("CPINPHPIN", "Vyžadován PIN telefonu" if cs else "Phone lock PIN required"),
        ("CPINReady", "SIM karta připravena" if cs else "SIM card ready"),
        ("HintCMEE", "AT+CMEE"),
        ("HintCPIN", "AT+CPIN"),
        ("HintCBST", "AT+CBST"),
        ("HintCalls", "Hovory" if cs else "Calls"),
    ])
    modes = (["Vypnuto", "Server", "Klient", "Monitor"] if cs else
             ["Off", "Server", "Client", "Monitor"])
    errors = ([("01", "Neplatný příkaz"), ("02", "Neplatný parametr"), ("03", "Zařízení je zaneprázdněno"),
               ("04", "Časový limit vypršel"), ("FFFFFF9C", "Neplatná hodnota")] if cs else
              [("01", "Invalid command"), ("02", "Invalid parameter"), ("03", "Device busy"),
               ("04", "Time-out"), ("FFFFFF9C", "Invalid value")])
    dect = block("ZelDECTModem.DECT", [("DeviceReseted", dect_reseted)] +
                 [("ServerMode_%d" % i, m) for i, m in enumerate(modes)] +
                 [("Error178_0x" + c, t) for c, t in errors])
    states_en = ["Checking...", "Error reading PDU", "Received", "Read", "Unsent", "Sending...",
                 "Storing...", "Send error", "Sent", "Deleting..."]
    states_cs = ["Kontroluji...", "Chyba při čtení PDU", "Přijatá", "Přečtená", "Neodeslaná",
                 "Odesílám...", "Ukládám...", "Chyba odeslání", "Odeslaná", "Mažu..."]
    sms = block("ZelSMSList", [
        ("Ident", "Id"), ("State", "Stav" if cs else "State"), ("Text", "Text"),
    ] + [("SMSState_%d" % i, s) for i, s in enumerate(states_cs if cs else states_en)])
    title = block("ZelTitleButton", [
        ("TitleBtnMinimize", "Minimalizovat" if cs else "Minimize"),
        ("TitleBtnMaximize", "Maximalizovat" if cs else "Maximize"),
        ("TitleBtnRestore", "Obnovit" if cs else "Restore"),
        ("TitleBtnRestoreM", "Obnovit z oznamovací oblasti" if cs else "Restore from tray"),
        ("TitleBtnClose", "Zavřít" if cs else "Close"),
        ("TitleBtnHelp", "Nápověda" if cs else "Help"),
    ])
    comm = block("RYZComm32", [
        ("ConfigurationFailed",
         "Nainstalovaný ovladač sériového portu nepodporuje požadovanou kombinaci nastavení" if cs else
         "The installed serial port driver does not support requested combination of settings"),
    ])
    return common(lang) + modem + gsm + dect + sms + title + comm


def form_sections(lang):
    cs = lang == "cs"
    main2 = block("frmMain2", [
        ("frmMain2", "SMS Quorix"),
        ("GroupBox1", "Statistika" if cs else "Statistics"), ("GroupBox1_Hint", ""),
        ("Label1", "Odeslané zprávy:" if cs else "Sent messages:"), ("Label1_Hint", ""),
        ("Label2", "Přijaté zprávy:" if cs else "Received messages:"), ("Label2_Hint", ""),
        ("btnConfigure", "&Nastavení" if cs else "&Configure"),
        ("btnConfigure_Hint", "Nastavení aplikace" if cs else "Configure application"),
        ("btnExit", "&Konec" if cs else "E&xit"),
        ("btnExit_Hint", "Ukončit aplikaci" if cs else "Exit application"),
        ("btnTerminal", "&Terminál" if cs else "&Terminal"),
        ("btnTerminal_Hint", "Zobrazit/skrýt okno terminálu" if cs else "Show/hide terminal window"),
        ("VZelTrayIcon1_Hint", "SMS Quorix"),
        ("PopupTrayLanguage", "Jazyk" if cs else "Language"),
    ])
    form_main = block("FormMain", [
        ("FormMain", "SMS Quorix - ZEL spol. s r. o."),
        ("VZelTerminal1_Form", "Terminál" if cs else "Terminal"),
        ("VZelTerminal1_RGroupMode", "Režim" if cs else "Mode"),
        ("VZelTerminal1_RGroupMode_Hint", "Režim zařízení" if cs else "Device mode"),
        ("VZelTerminal1_SendLinebutton", "Odeslat" if cs else "Send"),
        ("VZelTerminal1_SendLinebutton_Hint", "Odeslat řádek s ukončovacím znakem" if cs else
         "Send the line with its terminator"),
        ("VZelTerminal1_Clear", "Vymazat" if cs else "Clear"),
        ("VZelTerminal1_Clear_Hint", "Vymazat historii" if cs else "Clear the history"),
        ("VZelTerminal1_BtnUndock", "Uvolnit okno" if cs else "Undock"),
        ("VZelTerminal1_BtnUndock_Hint", "Uvolnit okno terminálu" if cs else "Undock the terminal window"),
        ("VZelTerminal1_BtnDirect", "Přímo" if cs else "Direct"),
        ("VZelTerminal1_BtnDirect_Hint", "Odeslat bez ukončovacího znaku" if cs else
         "Send without the terminator"),
    ])
    browse = "Procházet ..." if cs else "Browse ..."
    config = block("frmConfiguration", [
        ("frmConfiguration", "Nastavení" if cs else "Configuration"),
        ("TabSheet1", "Modem"),
        ("TabSheet2", "Příjem" if cs else "Receive"),
        ("TabSheet3", "Odesílání" if cs else "Send"),
        ("TabSheet4", "Obecné" if cs else "General"),
        ("Label1", "Port:"),
        ("Label2", "PIN:"),
        ("Label3", "(PIN kód SIM karty, 4-8 znaků)" if cs else "(4-8 length PIN code for SIM card)"),
        ("Label4", "Centrum zpráv:" if cs else "Message centre:"),
        ("Label5", "Soubor pro přijaté zprávy:" if cs else "File for received messages:"),
        ("Label6", "Soubor zpráv k odeslání:" if cs else "File of messages for send:"),
        ("Label7", "Soubor:" if cs else "Filename:"),
        ("Label8", "Jazyk:" if cs else "Language:"),
        ("LabelComSpeed", "Rychlost:" if cs else "Speed:"),
        ("LabelTimeoutAfterMessage", "Pauza mezi odesláním zpráv:" if cs else "Pause between message sends:"),
        ("chkUseLog", "Zaznamenávat události" if cs else "Log events"),
        ("chkDontRequireConfirm", "Nepožadovat potvrzení doručení" if cs else
         "Don't request delivery confirmation"),
        ("chkSendLeaveSent", "Ponechat odeslané zprávy v souboru k odeslání (s příznakem)" if cs else
         "Leave sent messages in file for send (with flag)"),
        ("chkErrorIfCannot", "Zkusit odeslat jen 3krát (v případě problémů)" if cs else
         "Try sending only 3 times (in case of problems)"),
        ("btnBrowse1", browse), ("btnBrowse2", browse), ("btnBrowse3", browse),
        ("btnOK", "OK"),
        ("btnCancel", "Storno" if cs else "Cancel"),
    ])
    texts = block("Texts", [
        ("CANNOT_OPEN_PORT", "Port %s nelze otevřít." if cs else "Port %s can not be opened."),
        ("MODEM_DOES_NOT_RESPOND", "Zkouším se připojit k modemu ..." if cs else "Trying connect to modem ..."),
        ("NO_CARD", "SIM karta není vložena nebo je poškozena." if cs else
         "SIM card is not insterted or is broken."),
        ("NO_PIN", "SIM karta vyžaduje (další) PIN." if cs else "SIM card requires (another) PIN."),
        ("NO_NETWORK", "Hledám síť ..." if cs else "Looking for network ..."),
        ("SMSQUORIX_READY", "Připraveno" if cs else "Ready"),
        ("Version", q("Verze: ") if cs else q("Version: ")),
    ])
    return main2 + form_main + config + texts


def language_file(general, sections):
    return block("General", general) + sections


CZECH = language_file([("FileName", "Czech.lng"), ("LanguageId", "0x0405"),
                       ("IconString", hexstr(icon_file(czech_flag())))], form_sections("cs"))
ENGLISH = language_file([("FileName", "English.lng"), ("LanguageId", "0x0809"),
                         ("IconString", hexstr(icon_file(uk_flag()))), ("GSMCountryCode", "234")],
                        form_sections("en"))
ANY = language_file([("FileName", "Any.lng"), ("LanguageId", "0x0000"),
                     ("TimeUnitNames", "wYMDhms")], modem_sections("en"))
ANY_CZECH = language_file([("LanguageId", "0x0005"), ("TimeUnitNames", "tRMDhms"),
                           ("LOCALE_SNATIVELANGNAME", "čeština"),
                           ("LOCALE_IDEFAULTANSICODEPAGE", "1250"), ("GSMCountryCode", "230")],
                          modem_sections("cs"))
ANY_ENGLISH = language_file([("LanguageId", "0x0009"), ("TimeUnitNames", "wYMDhms"),
                             ("LOCALE_SNATIVELANGNAME", "English"),
                             ("LOCALE_IDEFAULTANSICODEPAGE", "1252")], common("en"))


# ---------------------------------------------------------------- C++ output

def c_literal_lines(data, indent="    "):
    """The bytes as C string literals, one per text line, escapes split off so a
    following hex digit never extends them."""
    out = []
    for line in data.split(b"\r\n"):
        parts, cur = [], ""
        for i, b in enumerate(line):
            if b < 0x20 or b >= 0x7F:
                cur += "\\x%02x" % b
                parts.append(cur)
                cur = ""
            elif chr(b) in '"\\':
                cur += "\\" + chr(b)
            elif chr(b) == "?":
                cur += "\\?"  # no trigraphs
            else:
                cur += chr(b)
        parts.append(cur)
        out.append(indent + " ".join('"%s"' % p for p in parts if p != "" or len(parts) == 1)
                   + ' "\\r\\n"')
    return "\n".join(out)


def text_bytes(lines, codepage):
    # Lines end with CR LF; the last empty line closes the final section.
    return "\r\n".join(lines).encode(codepage)


def write_cpp():
    entries = [
        ("kCzech", text_bytes(CZECH, "cp1250")),
        ("kEnglish", text_bytes(ENGLISH, "cp1252")),
        ("kAny", text_bytes(ANY, "cp1252")),
        ("kAnyCzech", text_bytes(ANY_CZECH, "cp1250")),
        ("kAnyEnglish", text_bytes(ANY_ENGLISH, "cp1252")),
    ]
    body = []
    for name, data in entries:
        assert data.endswith(b"\r\n")
        body.append("const char %s[] =\n%s;\n" % (name, c_literal_lines(data[:-2])))
    for name, data in (("kWhiteboard", bitmap_file(whiteboard())), ("kTwoFlags", bitmap_file(two_flags()))):
        body.append("const unsigned char %s[] = {\n%s};\n" % (name, ",\n".join(
            "    " + ", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16))))
    src = """// Generated by builtin_texts_gen.py: edit the texts there and run it again.
// The texts are the bytes of each language's code page (Windows-1250 for Czech).
#include "language/builtin_texts.h"

namespace {

%s
std::string Bytes(const unsigned char* p, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

std::vector<std::string> BuiltinStartupLanguages() {
  return {std::string(kCzech, sizeof kCzech - 1), std::string(kEnglish, sizeof kEnglish - 1)};
}

std::vector<std::string> BuiltinStartupAnyLanguages() {
  return {std::string(kAny, sizeof kAny - 1), std::string(kAnyCzech, sizeof kAnyCzech - 1),
          std::string(kAnyEnglish, sizeof kAnyEnglish - 1)};
}

std::string BuiltinLanguageBitmap(const std::string& name) {
  if (name == "LANG_WHITEBOARD") return Bytes(kWhiteboard, sizeof kWhiteboard);
  if (name == "LANG_TWOFLAGS") return Bytes(kTwoFlags, sizeof kTwoFlags);
  return std::string();
}
""" % "\n".join(body)
    with open(os.path.join(HERE, "builtin_texts.cpp"), "w", encoding="ascii") as f:
        f.write(src)


if __name__ == "__main__":
    write_cpp()
