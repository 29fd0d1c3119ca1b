#!/usr/bin/env bash
# Makes a folder of real documents with the tools people make them with, for
# the document card (bench/doc_card.sh): LibreOffice text documents,
# spreadsheets and their PDFs, Ghostscript PDFs and PostScript, pandoc pages
# and books, ImageMagick pictures, zip, tar and gzip archives, sqlite
# databases and mail. The texts are made up here (a fixed seed, so two runs
# make the same documents); the files are whatever the tools write of them.
#
#   bench/make_documents.sh OUT_DIR [COUNT]
#
# COUNT texts (default 120) each become several documents. Installs what it
# needs with apt where it is missing (a benchmark's tools, not the build's).
set -euo pipefail

out=${1:?usage: make_documents.sh OUT_DIR [COUNT]}
count=${2:-120}

need=()
command -v soffice >/dev/null || need+=(libreoffice-writer-nogui libreoffice-calc-nogui)
command -v gs >/dev/null || need+=(ghostscript)
command -v pandoc >/dev/null || need+=(pandoc)
# A stand-in convert may stand on the PATH; the real one comes with its
# config folder.
[ -d /etc/ImageMagick-6 ] || need+=(imagemagick)
command -v sqlite3 >/dev/null || need+=(sqlite3)
command -v zip >/dev/null || need+=(zip)
if [ ${#need[@]} -gt 0 ]; then
  echo "make_documents.sh: installing ${need[*]}" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}" fonts-dejavu-core >/dev/null
fi
convert=convert
[ -x /usr/bin/convert-im6.q16 ] && convert=/usr/bin/convert-im6.q16

mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/make-documents.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/md" "$work/html" "$work/csv" "$work/ps" "$work/profile"

# The texts: markdown with headings, lists and a table, a page of HTML, a
# CSV sheet and a PostScript page per text.
python3 - "$work" "$count" <<'EOF'
import random, sys, os
work, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(60)
words = ("report quarter budget meeting project customer invoice summary travel photo holiday family "
         "garden school lesson recipe kitchen weekend market contract policy review draft final update "
         "schedule team office letter notice account balance payment river mountain city station museum "
         "concert ticket order delivery product service support network storage memory card camera "
         "picture album music video archive backup folder document table chapter section figure").split()

def sentence():
    w = [rng.choice(words) for _ in range(rng.randint(6, 16))]
    return " ".join(w).capitalize() + "."

def paragraph():
    return " ".join(sentence() for _ in range(rng.randint(3, 8)))

for i in range(count):
    title = "%s %s %d" % (rng.choice(words).capitalize(), rng.choice(words), 2000 + i)
    paras = [paragraph() for _ in range(rng.randint(3, 40))]
    with open(os.path.join(work, "md", "doc%03d.md" % i), "w") as f:
        f.write("---\ntitle: %s\n---\n\n# %s\n\n" % (title, title))
        for j, p in enumerate(paras):
            if j % 7 == 3:
                f.write("## %s\n\n" % sentence()[:-1])
            f.write(p + "\n\n")
            if j % 11 == 5:
                f.write("".join("- %s\n" % sentence() for _ in range(4)) + "\n")
        f.write("| item | amount | date |\n|---|---:|---|\n")
        for k in range(rng.randint(2, 12)):
            f.write("| %s | %d.%02d | 2023-%02d-%02d |\n" % (rng.choice(words), rng.randint(1, 9999), rng.randint(0, 99),
                                                          rng.randint(1, 12), rng.randint(1, 28)))
    with open(os.path.join(work, "html", "page%03d.html" % i), "w") as f:
        f.write("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%s</title></head><body>\n" % title)
        f.write("<h1>%s</h1>\n" % title + "".join("<p>%s</p>\n" % p for p in paras) + "</body></html>\n")
    with open(os.path.join(work, "csv", "sheet%03d.csv" % i), "w") as f:
        f.write("name,amount,count,date\n")
        for k in range(rng.randint(20, 2000)):
            f.write("%s,%d.%02d,%d,2023-%02d-%02d\n" % (rng.choice(words), rng.randint(1, 99999), rng.randint(0, 99),
                                                      rng.randint(1, 500), rng.randint(1, 12), rng.randint(1, 28)))
    with open(os.path.join(work, "ps", "print%03d.ps" % i), "w") as f:
        f.write("%%!PS-Adobe-3.0\n%%%%Title: %s\n%%%%Pages: 1\n%%%%EndComments\n" % title)
        f.write("/Helvetica findfont 11 scalefont setfont\n")
        y = 760
        for p in paras[:12]:
            for k in range(0, len(p), 90):
                f.write("72 %d moveto (%s) show\n" % (y, p[k:k + 90].replace("(", "").replace(")", "")))
                y -= 14
                if y < 60:
                    f.write("showpage\n/Helvetica findfont 11 scalefont setfont\n")
                    y = 760
        f.write("showpage\n%%EOF\n")
    # Mail: a message with a text part and a small attachment.
    os.makedirs(os.path.join(work, "mail"), exist_ok=True)
    with open(os.path.join(work, "mail", "msg%03d.eml" % i), "w") as f:
        f.write("From: %s@example.org\nTo: %s@example.org\nSubject: %s\nDate: Mon, 3 Jul 2023 10:%02d:00 +0200\n"
                "MIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n%s\n"
                % (rng.choice(words), rng.choice(words), title, i % 60, "\n\n".join(paras[:6])))
EOF

# ImageMagick pictures of several kinds and sizes.
mkdir -p "$out/pictures"
for i in $(seq 0 $((count / 2))); do
  w=$((320 + (i * 97) % 1600)); h=$((240 + (i * 61) % 1200))
  case $((i % 5)) in
    0) "$convert" -size $((w * 2))x$((h * 2)) plasma:fractal -seed $i -quality 92 "$out/pictures/p$i.jpg" ;;
    1) "$convert" -size ${w}x${h} gradient:blue-yellow -swirl $((i * 7)) "$out/pictures/p$i.png" ;;
    2) "$convert" -size $((w / 2))x$((h / 2)) plasma: -seed $i -colors 64 "$out/pictures/p$i.gif" ;;
    3) "$convert" -size $((w / 2))x$((h / 2)) plasma: -seed $i "$out/pictures/p$i.bmp" ;;
    4) "$convert" -size $((w / 2))x$((h / 2)) plasma: -seed $i -compress lzw "$out/pictures/p$i.tif" ;;
  esac
done

# Photo albums as PDF: camera-sized pictures put on pages by Ghostscript,
# the JPEG data stored as it stands (the largest documents of a card).
mkdir -p "$out/albums"
for i in $(seq 0 $((count / 6))); do
  "$convert" -size 2400x1800 plasma:fractal -seed $((1000 + i)) -quality 90 "$work/photo$i.jpg"
done
ls "$work"/photo*.jpg | xargs -P 4 -I{} sh -c \
  'gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$1/$(basename "$2" .jpg).pdf" \
     /usr/share/ghostscript/*/lib/viewjpeg.ps -c "($2) viewJPEG"' - "$out/albums" {}
# Pages that show pictures: LibreOffice puts them into its PDFs.
for f in "$work"/html/page1[0-4]*.html; do
  n=$(basename "$f" .html); n=${n#page1}
  sed -i "s|</h1>|</h1><p><img src=\"$work/photo$((10#$n % (count / 6 + 1))).jpg\" width=\"600\"></p>|" "$f"
done

# LibreOffice: one process converts a whole folder.
lo() { soffice -env:UserInstallation=file://"$work/profile" --headless --convert-to "$1" --outdir "$2" "${@:3}" >/dev/null 2>&1; }
mkdir -p "$out/writer" "$out/calc" "$out/lo_pdf"
lo odt "$out/writer" "$work"/html/page0[0-3]*.html
lo "docx:MS Word 2007 XML" "$out/writer" "$work"/html/page0[4-6]*.html
lo "doc:MS Word 97" "$out/writer" "$work"/html/page0[7-9]*.html
lo pdf "$out/lo_pdf" "$work"/html/page1*.html "$work"/html/page0[0-2]*.html
lo xlsx "$out/calc" "$work"/csv/sheet0[0-3]*.csv
lo ods "$out/calc" "$work"/csv/sheet0[4-6]*.csv
lo "xls:MS Excel 97" "$out/calc" "$work"/csv/sheet0[7-9]*.csv

# Ghostscript: PDFs and the PostScript itself.
mkdir -p "$out/gs" "$out/ps"
ls "$work"/ps/*.ps | xargs -P 4 -I{} sh -c \
  'gs -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$1/$(basename "$2" .ps).pdf" "$2"' - "$out/gs" {}
cp "$work"/ps/print0[0-4]*.ps "$out/ps/"

# pandoc: web pages, word-processor files and books.
mkdir -p "$out/pandoc"
i=0
for f in "$work"/md/*.md; do
  b=$(basename "$f" .md)
  case $((i % 5)) in
    0) pandoc -s "$f" -o "$out/pandoc/$b.html" ;;
    1) pandoc "$f" -o "$out/pandoc/$b.docx" ;;
    2) pandoc "$f" -o "$out/pandoc/$b.odt" ;;
    3) pandoc "$f" -o "$out/pandoc/$b.epub" ;;
    4) pandoc -s "$f" -o "$out/pandoc/$b.rtf" ;;
  esac
  i=$((i + 1))
done

# Archives of some of the documents, sqlite databases and the mail.
mkdir -p "$out/archives" "$out/db" "$out/mail"
(cd "$out" && zip -qr "archives/writer.zip" writer && tar -cf "archives/pandoc.tar" pandoc &&
  tar -czf "archives/calc.tar.gz" calc && gzip -c "$work"/md/doc000.md >"archives/doc000.md.gz")
for i in 0 1 2 3; do
  {
    echo "CREATE TABLE sheet(name TEXT, amount REAL, count INTEGER, date TEXT);"
    echo "BEGIN;"
    tail -n +2 "$work/csv/sheet00$i.csv" | sed -E "s/^([^,]*),([^,]*),([^,]*),(.*)$/INSERT INTO sheet VALUES('\1',\2,\3,'\4');/"
    echo "COMMIT;"
  } | sqlite3 "$out/db/book$i.sqlite"
done
cp "$work"/mail/*.eml "$out/mail/"
find "$out" -type f | wc -l
