// cli/part.cpp: brevan-render --merge (part files into one picture, after every check) and
// --info of a part file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "image/file.h"
#include "image/part.h"

namespace {

// A name read from a part file, safe to print: control bytes become '?'.
std::string partPrintable(const std::string &name) {
    std::string text = name;
    // The cast matters where char is signed: a byte of 0x80 or more, as in UTF-8 text, would
    // otherwise compare as negative, below 0x20, and turn into '?'.
    for (char &c : text)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

// Rows as "3, 7-9, 12", the first `most` runs and then how many rows are left out.
std::string partDescribeRows(const std::vector<int> &rows, size_t most = 6) {
    // The rows must be in ascending order without repeats, since a run is found by looking for a
    // next row that is exactly one higher.
    std::string text;
    size_t runs = 0, i = 0;
    for (; i < rows.size() && runs < most; runs++) {
        size_t j = i;
        // Stretches j to the end of the run that starts at i: for 3, 7, 8, 9, 12 and i = 1 it
        // stops at j = 3, giving "7-9", and the next run starts at i = 4.
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
            j++;
        if (!text.empty())
            text += ", ";
        text += std::to_string(rows[i]);
        if (j > i)
            text += "-" + std::to_string(rows[j]);
        i = j + 1;
    }
    // Rows remain only when the limit on runs ended the loop. The text then closes with the last
    // row: 1, 3, 5, 7, 9, 11, 13, 15 gives "1, 3, 5, 7, 9, 11, ... 15".
    if (i < rows.size())
        text += ", ... " + std::to_string(rows.back());
    return text;
}

// One line naming the rows no part holds: by the shards they belong to when the parts
// were cut alike and whole shards are missing, otherwise by row numbers.
std::string partMissingMessage(const std::vector<ImgPart> &parts, const std::vector<int> &missing) {
    // Needs at least one part. A shard count of 1 has no shards to name, so it goes straight to
    // row numbers.
    int count = parts[0].shardCount;
    bool alike = count > 1;
    for (const ImgPart &p : parts)
        alike = alike && p.shardCount == count;
    std::string rowsText = std::to_string(missing.size()) +
                           (missing.size() == 1 ? " linha: " : " linhas: ") +
                           partDescribeRows(missing);
    if (alike) {
        // Each shardIndex must lie in 0 to count - 1, as it indexes this table directly. Two parts
        // of the same shard just set the same flag twice.
        std::vector<char> present((size_t)count, 0);
        for (const ImgPart &p : parts)
            present[(size_t)p.shardIndex] = 1;
        // The missing rows are exactly those of the absent shards.
        std::vector<int> absent;
        size_t expected = 0;
        for (int k = 0; k < count; k++)
            if (!present[(size_t)k]) {
                absent.push_back(k);
                // Shard k holds rows k, k + count, k + 2 * count and so on. With height 10 and 4
                // shards, absent shard 1 adds rows 1, 5 and 9, so 3 to expected.
                for (int y = k; y < parts[0].height; y += count)
                    expected++;
            }
        // Equal counts alone do not prove it. As the missing rows are distinct, equal counts and
        // every missing row falling in an absent shard together mean the two sets are the same. A
        // present shard that lacks some of its rows fails this and is reported by row numbers.
        bool whole = expected == missing.size();
        for (int y : missing)
            whole = whole && !present[(size_t)(y % count)];
        if (whole && !absent.empty()) {
            std::string which;
            for (size_t i = 0; i < absent.size(); i++)
                which += (i ? ", " : "") + std::to_string(absent[i]);
            return std::string(absent.size() == 1 ? "falta a parte " : "faltam as partes ") +
                   which + " de " + std::to_string(count) + " (" + rowsText + ")";
        }
    }
    return "faltam " + rowsText;
}

// Why part b cannot join part a (read from fileA) in one picture, or empty.
std::string partMismatch(const ImgPart &a, const char *fileA, const ImgPart &b) {
    // Rows of builds that trace differently would make a picture neither build makes.
    if (a.traceIdentity != b.traceIdentity)
        return "foi tracada com a " + cliTraceName(b.traceIdentity, b.version) + ", " + fileA +
               " com a " + cliTraceName(a.traceIdentity, a.version);
    // A negative result means the sources agree. An index at or past the end of b's list has no
    // name in b, so the message speaks of the list itself.
    int differ = imgPartSourcesDiffer(&a, &b);
    if (differ >= 0) {
        std::string name = (size_t)differ < b.sources.size()
                               ? partPrintable(b.sources[(size_t)differ].name)
                               : std::string("a lista de arquivos");
        return std::string("e de outra cena que ") + fileA + " (difere: " + name + ")";
    }
    if (a.distributed != b.distributed || a.gi != b.gi)
        return std::string("foi tracada em modo ") + cliModeName(b.distributed, b.gi) + ", " +
               fileA + " em modo " + cliModeName(a.distributed, a.gi);
    if (a.width != b.width || a.height != b.height)
        return "tem " + std::to_string(b.width) + " x " + std::to_string(b.height) + " pixels, " +
               fileA + " " + std::to_string(a.width) + " x " + std::to_string(a.height);
    return "";
}

} // namespace

// Returns 0 on success and 1 after any refusal. Each part is read and compared with the first,
// then every row must have one owner, and only then is the picture written. With check set no
// picture is made and output is not used.
int cliMerge(const char *output, const char *const *files, int fileCount, int check, int quiet,
             int format) {
    // The output is looked at before the parts are read: a large merge fails at once.
    if (!check && !cliCheckPictureOutput(output))
        return 1;
    // Sized once and kept to the end: the row flags of all the parts are needed for the ownership
    // pass below.
    std::vector<ImgPart> parts((size_t)fileCount);
    // The picture is made once the first part is read (its size then known and checked);
    // the other parts' rows are read straight into it.
    std::unique_ptr<Image, void (*)(Image *)> img(nullptr, imgDestroy);
    for (int i = 0; i < fileCount; i++) {
        ImgPart &part = parts[(size_t)i];
        std::string why;
        // The picture pointer is null for the first part, and for every part under check. A later
        // part's rows may already be in the picture when a test below refuses it, but each refusal
        // returns before the write, and the picture is destroyed unsaved.
        if (!imgReadPartInto(files[i], &part, img.get(), &why)) {
            std::fprintf(stderr, "brevan-render: parte %s recusada: %s\n", files[i], why.c_str());
            return 1;
        }
        if (part.kind != IMG_PART_FINISHED) {
            std::fprintf(stderr,
                         "brevan-render: parte %s recusada: e o checkpoint de um trace "
                         "interrompido, nao uma parte terminada\n",
                         files[i]);
            return 1;
        }
        // Comparing with the first part is enough, as parts that all match it also match each
        // other in what is compared.
        if (i > 0) {
            std::string why2 = partMismatch(parts[0], files[0], part);
            if (!why2.empty()) {
                std::fprintf(stderr, "brevan-render: parte %s recusada: %s\n", files[i],
                             why2.c_str());
                return 1;
            }
        } else if (!check) {
            img.reset(cliCreatePicture(part.width, part.height));
            if (!img)
                return 1;
            // The part's pixels are packed, holding only its own rows, so k counts stored rows
            // while y counts picture rows. At width 100, rows 1 and 5 are read from offsets 0 and
            // 300 and land at 300 and 1500.
            size_t rowBytes = (size_t)3 * part.width, k = 0;
            for (int y = 0; y < part.height; y++)
                if (part.rows[(size_t)y])
                    std::memcpy(img->pixels + (size_t)y * rowBytes,
                                part.pixels.data() + rowBytes * k++, rowBytes);
            // Swapping with an empty vector gives the memory back now, where clear() would keep
            // the capacity. The first part is used only for its header fields and row flags from
            // here on.
            std::vector<unsigned char>().swap(part.pixels);
        }
    }
    const ImgPart &first = parts[0];
    int width = first.width, height = first.height;
    // Each row from exactly one part.
    std::vector<int> owner((size_t)height, -1);
    for (int i = 0; i < fileCount; i++)
        for (int y = 0; y < height; y++) {
            if (!parts[(size_t)i].rows[(size_t)y])
                continue;
            int other = owner[(size_t)y];
            // Also catches the same file given twice, at the first row it holds.
            if (other >= 0) {
                std::fprintf(stderr, "brevan-render: a linha %d esta em duas partes: %s e %s\n", y,
                             files[other], files[i]);
                return 1;
            }
            owner[(size_t)y] = i;
        }
    std::vector<int> missing;
    // Going upward leaves the list ascending and without repeats, as partDescribeRows needs.
    for (int y = 0; y < height; y++)
        if (owner[(size_t)y] < 0)
            missing.push_back(y);
    if (!missing.empty()) {
        std::fprintf(stderr, "brevan-render: %s\n", partMissingMessage(parts, missing).c_str());
        return 1;
    }
    if (check) {
        if (!quiet)
            std::printf("%d partes conferem: %d x %d, %s, todas as %d linhas\n", fileCount, width,
                        height, cliModeName(first.distributed, first.gi), height);
        return 0;
    }
    if (!cliWritePicture(output, img.get(), format))
        return 1;
    if (!quiet)
        std::fprintf(stderr, "brevan-render: %s: %d x %d, %s, %d partes juntadas\n",
                     cliOutputName(output).c_str(), width, height,
                     cliModeName(first.distributed, first.gi), fileCount);
    return 0;
}

// Looks only at the first 8 bytes, so a yes does not mean that the part is valid. A file that
// cannot be opened or is shorter gives 0.
int cliLooksLikePart(const char *fileName) {
    FILE *f = imgOpenInput(fileName);
    if (!f)
        return 0;
    char magic[8];
    size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    return n == sizeof magic && std::memcmp(magic, "BRVNPART", sizeof magic) == 0;
}

int cliPrintPartInfo(const char *fileName) {
    ImgPart part;
    std::string why;
    if (!imgReadPart(fileName, &part, &why)) {
        std::fprintf(stderr, "brevan-render: parte %s recusada: %s\n", fileName, why.c_str());
        return 1;
    }
    std::printf("%s: %s, formato versao %u, soma de verificacao confere\n", fileName,
                part.kind == IMG_PART_FINISHED ? "parte terminada" : "checkpoint",
                IMG_PART_VERSION);
    std::printf("tracada com a %s\n", cliTraceName(part.traceIdentity, part.version).c_str());
    std::printf("imagem: %d x %d, %s\n", part.width, part.height,
                cliModeName(part.distributed, part.gi));
    // Shard 2 of 5 prints rows 2, 7, 12.
    if (part.shardCount > 1)
        std::printf("parte %d de %d (linhas %d, %d, %d, ...)\n", part.shardIndex, part.shardCount,
                    part.shardIndex, part.shardIndex + part.shardCount,
                    part.shardIndex + 2 * part.shardCount);
    std::vector<int> rows;
    for (int y = 0; y < part.height; y++)
        if (part.rows[(size_t)y])
            rows.push_back(y);
    std::printf("linhas: %d (%s)\n", (int)rows.size(),
                rows.empty() ? "nenhuma" : partDescribeRows(rows).c_str());
    // The row printed is the count of stored rows less one, which is the last stored row when they
    // run from 0 without gaps: 12 rows give row 11.
    if (part.inOrder)
        std::printf("gerador: em ordem, estado %u depois da linha %d\n", part.nextState,
                    (int)rows.size() - 1);
    std::printf("feita de %d arquivos:\n", (int)part.sources.size());
    for (const ImgPartSource &s : part.sources) {
        if (s.missing) {
            std::printf("  %s: ausente\n", partPrintable(s.name).c_str());
            continue;
        }
        // Two digits a byte and the final zero. Each snprintf writes its own terminator, which the
        // next pair overwrites.
        char hex[2 * IMG_PART_DIGEST_SIZE + 1];
        for (int i = 0; i < IMG_PART_DIGEST_SIZE; i++)
            std::snprintf(hex + 2 * i, 3, "%02x", s.digest[i]);
        std::printf("  %s: sha256 %s\n", partPrintable(s.name).c_str(), hex);
    }
    return 0;
}
