#!/usr/bin/env python3
"""Writes the seeds of article_quote_fuzz: the dictionary fuzz/article.dict
(header names, encoded-word and escape-sequence pieces, the converter's
banner line, in code page 932) and the seed corpus fuzz/article_corpus/ (a
message article with its body in Shift-JIS and in ISO-2022-JP, a list
article, and articles whose text tries to become lines of the user's). Run
it from anywhere after the article layout changes, and commit what it
writes."""

import base64
import os

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "article_corpus")

BANNER = "---- morvane 自動News化 System -------------"


def word(raw):
    return b"=?ISO-2022-JP?B?" + base64.b64encode(raw) + b"?="


def jis(text):
    return text.encode("iso-2022-jp")


def sjis(text):
    return text.encode("cp932")


def article(header, body):
    return b"".join(line + b"\r\n" for line in header + [b""] + body)


MESSAGE_HEADER = [
    b"Path: taro",
    b"Newsgroups: local.fyamap.mes2",
    b"Subject: Re:" + word(jis("北アルプスの残雪状況")),
    b"From: MXT05137@niftyserve.or.jp",
    b"Handle-Name: " + word(jis("北岳ほたる")),
    b"Mes-Message-id: 832/831",
    b"MIME-Version: 1.0",
    b"Content-Type: text/plain; charset=ISO-2022-JP",
]
MESSAGE_BODY = ["残雪は例年より多めです。", "", BANNER,
                "MXT05137@niftyserve.or.jp 北岳ほたる"]

LIST_HEADER = [
    b"Path: taro",
    b"Newsgroups: local.fyamap.lib5",
    b"Subject: Libraly list (95/03/12 22:47)",
    b"From: taro@mypc.mydom",
]
LIST_BODY = [
    "  87  QJB02461 95/03/11  183204   12 B 涸沢の朝焼け（JPEG）",
    "  85  MXT05137 95/02/26    4410   58 T 冬の北岳撮影記（テキスト）",
]

SEEDS = {
    "message-sjis": article(MESSAGE_HEADER, [sjis(l) for l in MESSAGE_BODY]),
    "message-jis": article(MESSAGE_HEADER, [jis(l) for l in MESSAGE_BODY]),
    "list-jis": article(LIST_HEADER, [jis(l) for l in LIST_BODY]),
    # A JIS pair that the arithmetic makes CR "M", and a lone LF.
    "forged-post": article(
        MESSAGE_HEADER,
        [b"x\x1b$B\xb9\x2e\x1b(Bes: evilforum,9,re 1",
         sjis("残雪") + b"\nSubject: forged"]),
    # A handle that decodes to a terminal sequence.
    "handle-sequence": article(
        MESSAGE_HEADER[:4] + [b"Handle-Name: " +
                              word(b"\x1b$B\xd5\x3e\x1b(B2;X\x07")]
        + MESSAGE_HEADER[5:],
        [sjis("本文")]),
}

DICTIONARY = [
    b"Newsgroups: ", b"local.a.mes1", b"local.a.lib1", b".mes", b".lib",
    b"Subject: ", b"Subject: Libraly list", b"From: ", b"Handle-Name: ",
    b"Mes-Message-id: ", b"=?ISO-2022-JP?B?", b"=?iso-2022-jp?b?", b"?=",
    b"\x1b$B", b"\x1b$@", b"\x1b(B", b"\x1b(J", b"\r\n", b"\r\n\r\n",
    b"{\\MIME}", sjis(BANNER), b" 95/03/11 ", b" B ", b" T ",
]


def quoted(raw):
    return '"' + "".join(
        "\\x%02X" % b if b < 0x20 or b >= 0x7F or b in b'"\\' else chr(b)
        for b in raw) + '"'


def main():
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(CORPUS, name), "wb") as f:
            f.write(data)
    with open(os.path.join(HERE, "article.dict"), "w") as f:
        f.write("# Made by fuzz/make_article_seeds.py; do not edit by hand.\n")
        for raw in DICTIONARY:
            f.write(quoted(raw) + "\n")


if __name__ == "__main__":
    main()
