#!/usr/bin/env python3
"""Writes a large synthetic capture log for the converter benchmark.

The log is a run of calls as the terminal program captures them (code page
932, CR LF): each call logs in, reads its new mails from the mail screens,
now and then shows the billing screens, visits a few forums (conference
rooms with messages in the short NNN/NNN and the long NNNNN/NNNNN header
layouts, continue prompts and their answers, and a data-library list), says
bye and is cleared by the network. An item is one captured mail, message or
list, or the billing screens: what becomes one queue pair.

  make_capture_log.py --items 10000 --seed 1 -o /tmp/call-10k.log

The same items and seed give the same bytes.
"""

import argparse
import random
import sys

SURNAMES = ["山田", "佐藤", "鈴木", "高橋", "田中", "渡辺", "伊藤", "中村",
            "小林", "加藤", "吉田", "山本", "松本", "井上", "木村", "林"]
HANDLES = ["山の小径", "北岳ほたる", "沢登り一郎", "雪渓ウォーカー",
           "尾根歩き", "岩と雪", "ひよっこ登山部", "山小屋の主", "稜線散歩",
           "テント泊派", "カメラ担ぎ", "霧ヶ峰のふもと", "朝焼け待ち",
           "ザック職人", "残雪見物", "星空テント"]
FORUMS = [("山歩きフォーラム", "FYAMAP"), ("鉄道旅行フォーラム", "FTABI"),
          ("手作り楽器フォーラム", "FGAKKI"), ("家庭菜園フォーラム", "FSAIEN"),
          ("古地図研究フォーラム", "FCHIZU")]
ROOMS = ["総合受付・初めての方へ", "夏山・縦走", "沢登り・岩登り", "雑談室",
         "山の道具・装備", "写真の部屋", "質問箱", "イベント告知"]
TOPICS = ["残雪状況", "装備の相談", "次回オフ会", "新しい地図", "雨の日の楽しみ",
          "初心者向けの計画", "写真の整理方法", "小屋の予約", "冬支度",
          "道具の手入れ", "週末の天気", "交通機関の乗り継ぎ"]
SENTENCES = [
    "先週末、久しぶりに出かけてきました。",
    "天気は午後から崩れましたが、午前中は快晴でした。",
    "皆さんのご意見を伺えればと思います。",
    "詳しい方がいらっしゃいましたら教えて下さい。",
    "以前の発言も参考にさせていただきました。",
    "集合は駅の改札前、7:30 でお願いします。",
    "費用は一人あたり 3,500円程度の見込みです。",
    "写真はデータライブラリに登録しておきました。",
    "地図は 1/25000 のものを用意すると安心です。",
    "雨具と防寒着は必ず持っていって下さい。",
    "帰りの電車は最終が早いので注意が必要です。",
    "また何かあればこちらに書き込みます。",
    "とても参考になりました。ありがとうございます。",
    "私も同じような経験があります。",
    "来月の予定はまだ決まっていません。",
    "ご返事が遅くなってすみません。",
    "Re: の件、了解しました。",
    "資料は (A4 で 3枚) ほどになります。",
]
LIST_TITLES = ["ルート図（GIF）", "山行記録（テキスト）", "朝焼けの写真（JPEG）",
               "装備チェックリスト", "時刻表のまとめ", "小屋の一覧表"]


def sjis(text):
    return text.encode("cp932")


def pad(text, width):
    return text + " " * (width - len(sjis(text)))


def fwpad(text, width):
    return text + "　" * ((width - len(sjis(text))) // 2)


class Log:
    def __init__(self, rng):
        self.rng = rng
        self.lines = []
        self.items = 0

    def add(self, *lines):
        self.lines.extend(lines)

    def member_id(self):
        r = self.rng
        return "".join(r.choice("ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(3)) \
            + "%05d" % r.randrange(100000)

    def body(self, low, high, prompt):
        r = self.rng
        for i in range(r.randint(low, high)):
            if i and i % 16 == 0:
                self.add(prompt, "＞")
            if r.random() < 0.12:
                self.add("")
            self.add(r.choice(SENTENCES))

    def mail(self, number, year):
        r = self.rng
        handle = r.choice(SURNAMES) + "　" + r.choice(SURNAMES)[:1] + "子"
        date = "%02d/%02d/%02d %02d:%02d" % (year, r.randint(1, 12),
                                             r.randint(1, 28), r.randrange(24),
                                             r.randrange(60))
        self.add("電子メール（1:受信　2:送信　3:一覧　4:削除　E:終了）", "＞1", "",
                 pad("%3d " % number, 4) + pad(handle, 16) + "  " +
                 self.member_id() + "  送信日：" + date + " ",
                 "    題名：" + r.choice(["", "Re: "]) + r.choice(TOPICS), "")
        self.body(3, 25, "続き (改行で表示　E:終了)")
        self.add("受信後 (1:削除  2:保存  3:返信  E:終了)", "＞2", "")
        self.items += 1

    def bill(self, year):
        r = self.rng
        self.add("番号またはコマンド (改行でトップメニュー)", "＞go bill", "",
                 "利用料金情報    BILL",
                 " 1. ご案内                   2. 利用料金明細",
                 " 3. サービス利用料金一覧", "＞2", "",
                 "ご利用料金明細（%02d年 %2d月分）" % (year, r.randint(1, 12)))
        for name in ["基本料金", "通常料金", "深夜料金", "電子メール送信"]:
            self.add("  " + pad(name, 30) + "%7s円" % format(r.randrange(9999), ","))
        self.add("日毎情報 (改行で表示  E:終了)", "＞E", "")
        self.items += 1

    def message(self, number, parent):
        r = self.rng
        handle = r.choice(HANDLES)
        subject = r.choice(["", "Re:"]) + r.choice(TOPICS)
        if number < 1000:
            header = "%03d/%03d   %s  %s%s" % (number, parent, self.member_id(),
                                              fwpad(handle, 18), subject)
        else:
            header = "%05d/%05d %s  %s %s" % (number, parent, self.member_id(),
                                              fwpad(handle, 16), subject)
        self.add(header, "")
        self.body(2, 30, "続き（改行で表示　S:次の発言）")
        self.add("")
        self.items += 1

    def room(self, room, count):
        r = self.rng
        self.add("＞mes %d" % room, "", "－会議室%d %s－" % (room, r.choice(ROOMS)),
                 "しばらくお待ち下さい", "")
        number = r.choice([r.randint(1, 900), r.randint(1000, 90000)])
        for i in range(count):
            self.message(number + i, max(1, number + i - r.randint(1, 5)))
        self.add("－この他にコメントはありません。",
                 "電子会議 (1:発言　2:未読　3:全部　4:検索　E:終了)", "＞E", "")

    def library(self, library, year):
        r = self.rng
        self.add("＞lib %d" % library, "",
                 "データライブラリ (1:データ一覧  2:検索  3:登録  E:終了)", "＞1", "",
                 "番号  ID       登録日付 バイト  参照   データ名")
        for number in range(r.randint(5, 20), 0, -1):
            self.add("%4d  %s %02d/%02d/%02d %7d %4d %s %s" % (
                number, self.member_id(), year, r.randint(1, 12),
                r.randint(1, 28), r.randrange(1, 400000), r.randrange(200),
                r.choice("TB"), r.choice(LIST_TITLES)))
        self.add("処理 (1:ダウンロード  E:終了)", "＞E", "")
        self.items += 1

    def call(self, budget, year):
        r = self.rng
        self.add("ATZ", "OK", "ATDT0000000000", "CONNECT 14400/ARQ/V42BIS", "",
                 "ID:KHC04512", "Password:", "",
                 "番号またはコマンド (改行でトップメニュー)", "＞go mail", "")
        start = self.items
        for number in range(1, r.randint(1, 12) + 1):
            if self.items - start >= budget:
                break
            self.mail(number, year)
        if r.random() < 0.3:
            self.bill(year)
        while self.items - start < budget:
            title, code = r.choice(FORUMS)
            self.add("番号またはコマンド (改行でトップメニュー)",
                     "＞go " + code.lower(), "", "しばらくお待ち下さい", "",
                     "＜%s＞　　%s" % (title, code),
                     "1:フォーラム概要  2:お知らせ  3:会議室  4:データライブラリ  E:終了")
            for _ in range(r.randint(1, 4)):
                left = budget - (self.items - start)
                if left <= 0:
                    break
                self.room(r.randint(1, 12), min(left, r.randint(5, 60)))
            if self.items - start < budget and r.random() < 0.5:
                self.library(r.randint(1, 9), year)
        self.add("＞bye", "", "ご利用ありがとうございました。", "",
                 "Host requested clearing the call", "NO CARRIER")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--items", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("-o", "--output", help="the log to write (default stdout)")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    log = Log(rng)
    while log.items < args.items:
        log.call(min(args.items - log.items, rng.randint(100, 400)),
                 rng.randint(94, 99))
    data = b"".join(sjis(line) + b"\r\n" for line in log.lines)
    if args.output:
        with open(args.output, "wb") as f:
            f.write(data)
    else:
        sys.stdout.buffer.write(data)
    print("%d items, %d lines, %d bytes" % (log.items, len(log.lines), len(data)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
