#!/usr/bin/env python3
"""Writes the seeds of track_line_fuzz: the dictionary fuzz/track_line.dict
(the screen texts the tracker and the capture units recognise, in code page
932) and the seed corpus fuzz/corpus/ (the example call of examples/call.log,
whole and screen by screen). Run it from anywhere after the screens or the
example change, and commit what it writes."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# Texts as the service shows them (and the echo of what is typed after the
# prompt character), each recognised somewhere on the way of a line.
SCREEN_TEXTS = [
    # tracker
    "番号またはコマンド (改行でトップメニュー)",
    "Host requested clearing the call",
    "1:フォーラム概要",
    "電子メール（1:受信　2:送信",
    "題名：",
    "＜", "＞", "　",
    "＜山歩きフォーラム＞　　FYAMAP",
    "＞MREAD ROOM:", "＞SET MENU OFF", "＞3", "＞4",
    "＞lib ", "＞mread room:", "＞mes ", "＞mes", "＞down all", "＞bye",
    "＞go bill", "＞go ", "＞myforum", "\b",
    # mail
    "続き (改行で表示　E:終了)",
    "受信後 (1:削除",
    "  1 山田　太郎        QJB02461  送信日：95/03/10 21:14 ",
    "    題名：",
    # billing
    "利用料金情報    BILL",
    " 1. ご案内                   2. 利用料金明細",
    " 3. サービス利用料金一覧",
    "日毎情報 (改行で表示  E:終了",
    # conference
    "\x1b[2J\x1b[1;1H",
    "番号　発言 (未読) 　最新　　会議室名",
    "番号 (改行で次頁)",
    "項目（改行のみ終了）",
    "：",
    "◆正しいコマンドを入力して下さい◆",
    "◆番号又はコマンドを入力して下さい◆",
    "しばらくお待ち下さい",
    "◆あと",
    "SAY             : 発言する",
    "続き（改行で表示　S:次の発言）",
    "－会議室",
    "電子会議 (1:発言　",
    "－この他にコメントはありません。",
    "－この発言に対するコメントはあり",
    "831/825   QJB02461  ",
    "12873/12870 KHA00713  ",
    "＞S",
    # data library
    "LIB>SCAN DATE:",
    "－該当するデータはありません－",
    "検索キー (漢字10字以内/1KEY",
    "番号  ID       登録日付 バイト  参照   データ名",
    "番号　総数　登録済　最新　　ライブラリ名",
    "データライブラリ (1:データ一覧",
    "番号  ID       登録日付 バイト  参照",
    "処理 (1:ダウンロード  E:終了)",
    "データ名：",
    "処理 (1:検索  2:キー一覧  E:終了)",
    "◆次頁はありません◆",
    # submission
    "{\\MIME}",
    "\r\n",
]


def dict_entry(text):
    data = text.encode("cp932")
    escaped = "".join(
        chr(b) if 0x20 <= b < 0x7F and chr(b) not in '"\\' else "\\x%02X" % b
        for b in data)
    return '"%s"' % escaped


def write_dictionary():
    path = os.path.join(HERE, "track_line.dict")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("# Made by fuzz/make_seeds.py; do not edit by hand.\n")
        for text in SCREEN_TEXTS:
            f.write(dict_entry(text) + "\n")


# Screens of the example call: the first log line of each and the line
# before which it ends.
SCREENS = [
    ("mail", "電子メール（", "番号またはコマンド (改行でトップメニュー)\r\n＞go bill"),
    ("bill", "＞go bill", "＞go fyamap"),
    ("conference", "＜山歩きフォーラム＞", "1:フォーラム概要  2:お知らせ  3:会議室  4:データライブラリ  5:会員名簿  E:終了\r\n＞4"),
    ("library", "1:フォーラム概要  2:お知らせ  3:会議室  4:データライブラリ  5:会員名簿  E:終了\r\n＞4", "ご利用ありがとうございました"),
]


def write_corpus():
    with open(os.path.join(ROOT, "examples", "call.log"), "rb") as f:
        log = f.read()
    corpus = os.path.join(HERE, "corpus")
    os.makedirs(corpus, exist_ok=True)
    with open(os.path.join(corpus, "call.log"), "wb") as f:
        f.write(log)
    banner = log[log.index("＜山歩き".encode("cp932")):]
    banner = banner[:banner.index(b"\r\n") + 2]
    for name, first, before in SCREENS:
        start = log.index(first.encode("cp932"))
        end = log.index(before.encode("cp932"), start)
        seed = log[start:end]
        if name == "library":  # the library needs its forum
            seed = banner + seed
        with open(os.path.join(corpus, name + ".log"), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    write_dictionary()
    write_corpus()
