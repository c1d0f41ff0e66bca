// cli/options.cpp: brevan-render's options, one row each (names, value, what it does, and the
// handler that takes it), the parser that reads the arguments by the table, and the help
// printed from it, so that the help can never leave an option out.
#include "cli/options.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"

namespace {

// The usage: the first form, then the others. help2man reads these lines as the synopsis
// when run with a Portuguese locale (its patterns there are "Uso" and "ou").
const char USAGE[] =
    "Uso: brevan-render CENA.rt4 [-o SAIDA.tga|SAIDA.png|-] [OPCAO]...\n"
    "  ou: brevan-render --info CENA.rt4|PARTE\n"
    "  ou: brevan-render --merge [--check] -o SAIDA PARTE...\n"
    "  ou: brevan-render CENA.rt4 --walk --gi [--distributed] -o LUGARES\n"
    "  ou: brevan-render CENA.rt4 --gi --estimate [--distributed] [--shard K/N]\n"
    "  ou: brevan-render CENA.rt4 --gi --draft -o RASCUNHO.png\n"
    "  ou: brevan-render CENA.rt4 --flight VOO --fps F -o QUADROS/%05d.png [OPCAO]...\n"
    "  ou: brevan-render --encode QUADROS/%05d.png --fps F -o FILME.mp4\n"
    "  ou: brevan-render CENA.rt4 --turntable SEGUNDOS -o VOO\n";

const char ABOUT[] =
    "Traca a cena sem janela, byte a byte como o primeiro \"RayTrace\" do brevan, e grava a\n"
    "imagem; para uma imagem lenta demais para uma maquina, traca partes das linhas em\n"
    "processos separados (--shard) e as junta (--merge).\n";

// Printed by --help alone; badUsage stops after USAGE, which keeps an error short.
const char CLOSING[] =
    "Sem -o, a imagem vai para CENA.tga, ao lado da cena. As threads, as partes e os\n"
    "checkpoints nunca mudam um byte da imagem.\n"
    "Com -o -, a imagem vai para a saida padrao, em PNG (ou no --format dado); o\n"
    "progresso e as mensagens ficam na saida de erros.\n"
    "Um arquivo comum e trocado inteiro (um arquivo temporario e um rename); um link\n"
    "simbolico e seguido e o arquivo dele e trocado, o link fica; um dispositivo ou um\n"
    "pipe (/dev/null, um FIFO) e gravado no lugar, nunca trocado nem apagado, mas partes,\n"
    "checkpoints e lugares so vao para arquivos comuns. Os quadros de --flight criam as\n"
    "suas pastas; uma imagem numa pasta que nao existe e recusada. Cenas, texturas, voos,\n"
    "partes e lugares so sao lidos de arquivos comuns: uma pasta, um FIFO ou um\n"
    "dispositivo e recusado na hora, e toda recusa diz o motivo.\n"
    "Depois de --, todo argumento e um arquivo (uma cena cujo nome comeca com -).\n"
    "\n"
    "Codigos de saida: 0 feito; 1 erro ou recusa (uma linha em stderr); 2 uso errado;\n"
    "130 ou 143 interrompido por SIGINT ou SIGTERM, com o progresso guardado.\n";

// 1..1024 written as a plain decimal number; 0 otherwise.
int parseThreads(const char *text) {
    char *end = nullptr;
    // "8x" leaves end at the x and is refused, as is a text with no digits, where end stays at
    // text. A number too large for long comes back clamped to its limit, so the range test refuses
    // it too.
    long n = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || n < 1 || n > 1024)
        return 0;
    return (int)n;
}

// A real number written whole, within lo..hi, into *value; 1 on success.
int parseReal(const char *text, double lo, double hi, double *value) {
    char *end = nullptr;
    // The range test below is written as a negated "inside" so that NaN, which strtod accepts as
    // "nan", is refused: every comparison with it is false. *value is written only on success, so
    // a caller's initial value survives a refusal.
    double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(v >= lo && v <= hi))
        return 0;
    *value = v;
    return 1;
}

CliOptionResult taken(bool ok) { return ok ? CLI_OPTION_TAKEN : CLI_OPTION_REFUSED; }

} // namespace

// A new option is one row here (and its field in CliOptions): the parser and the help read
// nothing else. The help lists the rows in this order. A row sets a flag, keeps a text, or
// (null for both) hands its value to its handler.
const CliOptionSpec CLI_OPTIONS[] = {
    {"--output", "-o", "SAIDA", "grava em SAIDA, em PNG se termina em .png, senao em TGA", nullptr,
     &CliOptions::output, nullptr},
    {"--format", nullptr, "FORMATO",
     "grava em png ou tga, seja qual for o nome de SAIDA (-o - sem ele: png)", nullptr, nullptr,
     [](CliOptions *o, const char *v) {
         // The match is exact, so "PNG" is refused. 0 can stand for a refusal here because neither
         // accepted name yields it, although in a fresh CliOptions it means that the output's name
         // decides.
         o->format = !std::strcmp(v, "png")   ? CLI_FORMAT_PNG
                     : !std::strcmp(v, "tga") ? CLI_FORMAT_TGA
                                              : 0;
         return taken(o->format != 0);
     }},
    {"--distributed", nullptr, nullptr, "traca em modo distribuido (16 amostras por pixel)",
     &CliOptions::distributed, nullptr, nullptr},
    {"--gi", nullptr, nullptr, "acrescenta a iluminacao global", &CliOptions::gi, nullptr, nullptr},
    {"--threads", nullptr, "N", "traca com N threads, de 1 a 1024 (padrao: um por nucleo)", nullptr,
     nullptr,
     [](CliOptions *o, const char *v) { return taken((o->threads = parseThreads(v)) != 0); }},
    {"--brute", nullptr, nullptr, "testa todos os objetos, sem a hierarquia (mais devagar)",
     &CliOptions::brute, nullptr, nullptr},
    {"--quiet", nullptr, nullptr, "sem a linha de progresso e sem o resumo", &CliOptions::quiet,
     nullptr, nullptr},
    {"--info", nullptr, nullptr, "mostra o que o leitor fez da cena, ou o que a PARTE tem",
     &CliOptions::info, nullptr, nullptr},
    {"--shard", nullptr, "K/N", "traca so a parte K de N das linhas, num arquivo de parte", nullptr,
     nullptr,
     [](CliOptions *o, const char *v) {
         return taken(cliParseShard(v, &o->shardIndex, &o->shardCount) != 0);
     }},
    {"--checkpoint", nullptr, "ARQUIVO", "guarda o progresso em ARQUIVO, para continuar dali",
     nullptr, &CliOptions::checkpoint, nullptr},
    {"--checkpoint-every", nullptr, "S", "segundos entre checkpoints, de 0.01 a 86400 (padrao: 10)",
     nullptr, nullptr,
     [](CliOptions *o, const char *v) {
         char *end = nullptr;
         // The field is overwritten before the checks, which does no harm because a refusal ends
         // the parse with status 2. "5s" fails since end stops at the s, and NaN fails the lower
         // bound.
         o->checkpointEvery = std::strtod(v, &end);
         return taken(end != v && *end == '\0' && o->checkpointEvery >= 0.01 &&
                      o->checkpointEvery <= 86400);
     }},
    {"--walk", nullptr, nullptr,
     "so acha onde cada linha comeca na sequencia aleatoria, no arquivo de lugares -o",
     &CliOptions::walk, nullptr, nullptr},
    {"--places", nullptr, "LUGARES", "com --shard: le de LUGARES onde as linhas comecam (--walk)",
     nullptr, &CliOptions::places, nullptr},
    {"--estimate", nullptr, nullptr,
     "com --gi: estima em segundos quanto o tracado vai levar, sem traca-lo", &CliOptions::estimate,
     nullptr, nullptr},
    {"--draft", nullptr, nullptr,
     "com --gi: grava em -o so o rascunho da imagem (como o do brevan)", &CliOptions::draft,
     nullptr, nullptr},
    {"--merge", nullptr, nullptr, "junta as PARTEs numa imagem, depois de conferi-las",
     &CliOptions::merge, nullptr, nullptr},
    {"--check", nullptr, nullptr, "com --shard ou --merge: so confere, nao traca nem grava",
     &CliOptions::check, nullptr, nullptr},
    {"--flight", nullptr, "VOO", "traca os quadros do voo VOO; -o da o nome dos quadros, com um %d",
     nullptr, &CliOptions::flight, nullptr},
    {"--fps", nullptr, "F", "quadros por segundo do voo ou do filme", nullptr, nullptr,
     [](CliOptions *o, const char *v) { return taken(cliParseFps(v, &o->fps) != 0); }},
    {"--frames", nullptr, "A-B", "so os quadros de A a B (ou so o A), contados de 0", nullptr,
     nullptr,
     [](CliOptions *o, const char *v) {
         return taken(cliParseFrameRange(v, &o->first, &o->last) != 0);
     }},
    {"--video", nullptr, "FILME", "com --flight: grava tambem o filme FILME.mp4 (H.264)", nullptr,
     &CliOptions::video, nullptr},
    {"--encode", nullptr, "QUADROS", "faz o filme -o FILME.mp4 dos quadros ja gravados", nullptr,
     nullptr,
     [](CliOptions *o, const char *v) {
         // Only the pointer into argv is kept, and it is stored before the pattern is checked; a
         // refused pattern ends the parse.
         o->encode = v;
         return taken(cliCheckFramePattern(v) != 0);
     }},
    {"--turntable", nullptr, "SEGUNDOS",
     "grava em -o o voo de uma volta em torno do centro da camera", nullptr, nullptr,
     [](CliOptions *o, const char *v) {
         // Above zero: 0 stands for "not asked".
         return taken(parseReal(v, 1e-9, 1e9, &o->turntable) != 0);
     }},
    {"--turntable-keys", nullptr, "N", "chaves do voo de --turntable, de 3 a 100000 (padrao: 25)",
     nullptr, nullptr,
     [](CliOptions *o, const char *v) {
         double keys = 0.0;
         // The cast is reached only after the range test, so it cannot overflow. It weeds out
         // fractions: 24.5 becomes 24 and differs, while "1e3" reads as 1000 and passes.
         bool ok = parseReal(v, 3, 100000, &keys) && keys == (int)keys;
         // On a failed parse keys is still 0.0, so this conversion is well defined.
         o->turntableKeys = (int)keys;
         return taken(ok);
     }},
    {"--help", "-h", nullptr, "mostra esta ajuda e termina", nullptr, nullptr,
     [](CliOptions *, const char *) {
         cliPrintHelp(stdout);
         return CLI_OPTION_ANSWERED;
     }},
    {"--version", nullptr, nullptr, "mostra a versao e termina", nullptr, nullptr,
     [](CliOptions *, const char *) {
         std::printf("brevan-render %s\n", BREVAN_VERSION);
         return CLI_OPTION_ANSWERED;
     }},
};

// Computed from the table itself, so a new row is counted without an edit here.
const int CLI_OPTION_COUNT = (int)(sizeof CLI_OPTIONS / sizeof CLI_OPTIONS[0]);

namespace {

// One line saying what is wrong, then the usage, on stderr; returns 2, the status of bad usage.
__attribute__((format(printf, 1, 2))) int badUsage(const char *format, ...) {
    std::fputs("brevan-render: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    // USAGE goes out through fputs because it contains "%05d", which a printf call would take for
    // a conversion.
    std::fputs(USAGE, stderr);
    return 2;
}

// The row for argument a: by its long name (before an '=', which gives *inlineValue what
// follows it) or its short one; null when none matches.
const CliOptionSpec *findOption(const char *a, const char **inlineValue) {
    *inlineValue = nullptr;
    // Only a long option may carry its value after '='. "-o=x" is compared whole, matches no row
    // and is reported as unknown.
    const char *eq = a[1] == '-' ? std::strchr(a, '=') : nullptr;
    // For "--threads=4" the '=' is at index 9, so the name compared is the 9 characters
    // "--threads" and the inline value is "4". In "--threads=" the value is an empty text, not
    // null, so it counts as given.
    size_t length = eq ? (size_t)(eq - a) : std::strlen(a);
    for (int k = 0; k < CLI_OPTION_COUNT; k++) {
        const CliOptionSpec &spec = CLI_OPTIONS[k];
        // The lengths must agree as well as the characters: without that, "--check" would also
        // match the rows "--checkpoint" and "--checkpoint-every". It also means that shortened
        // names are not accepted.
        if (std::strlen(spec.name) == length && !std::strncmp(a, spec.name, length)) {
            *inlineValue = eq ? eq + 1 : nullptr;
            return &spec;
        }
        if (spec.alias && !std::strcmp(a, spec.alias))
            return &spec;
    }
    return nullptr;
}

// 1 when a file's name is "-", standard output.
bool isDash(const char *name) { return name && !std::strcmp(name, "-"); }

// Standard output takes a picture only: a part, a checkpoint, places, a flight or a film is a
// file (read back, renamed into place or sought in).
int notToStdout(const char *what) {
    return badUsage("%s nao vai para a saida padrao: so uma imagem vai (-o -)", what);
}

// The refusal shared by --flight, --walk, --turntable and --shard.
const char FORMAT_ONLY[] = "--format so vale para uma imagem e para --merge";

} // namespace

// Works in two stages. The loop fills opt through the table, judging each argument alone; the
// blocks after it check the combination. Each mode's block ends in a return, so the first mode
// that applies decides, and a later block may assume the earlier modes are absent. opt must arrive
// with its default values, since the checks read them as "not given", and it keeps pointers into
// argv, which must outlive it.
int cliParseOptions(int argc, char **argv, CliOptions *opt, bool *done) {
    *done = false;
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // A lone "-" is not an option; in this position it is taken as a file name.
        if (!optionsEnd && a[0] == '-' && a[1] != '\0') {
            if (!std::strcmp(a, "--")) {
                // From here on even a second "--" is a file name.
                optionsEnd = true;
                continue;
            }
            const char *value = nullptr;
            const CliOptionSpec *spec = findOption(a, &value);
            if (!spec)
                return badUsage("opcao desconhecida: %s", a);
            // Catches a value given to an option that takes none, such as "--gi=1".
            if (!spec->value && value)
                return badUsage("%s nao leva valor: %s", spec->name, a);
            if (spec->value && !value) {
                if (i + 1 >= argc)
                    return badUsage("falta o valor de %s (%s)", a, spec->value);
                // The next argument is taken whatever it looks like, which is what lets "-o -"
                // work; it also means that "-o --gi" names the output "--gi". Advancing i keeps
                // the loop from reading the value again as an argument.
                value = argv[++i];
            }
            CliOptionResult result = CLI_OPTION_TAKEN;
            // The first of flag, text and apply that is set decides, so a row with flag and text
            // both null must have a handler. A repeated flag changes nothing; a repeated text
            // option keeps the last value.
            if (spec->flag)
                opt->*spec->flag = 1;
            else if (spec->text)
                opt->*spec->text = value;
            else
                result = spec->apply(opt, value);
            // Returns before the checks on combinations, so --help needs no scene. Arguments are
            // read left to right, though: an unknown option ahead of --help still ends in bad
            // usage.
            if (result == CLI_OPTION_ANSWERED) {
                *done = true;
                return 0;
            }
            if (result == CLI_OPTION_REFUSED)
                return badUsage("valor invalido para %s: %s", spec->name, value);
        } else if (!opt->scene) {
            // The first bare argument is the scene and the others go to more, in order. Under
            // --merge the "scene" is therefore the first part, and main puts it back at the head
            // of the list.
            opt->scene = a;
        } else {
            opt->more.push_back(a);
        }
    }
    // A film from frames on disk: no scene.
    if (opt->encode) {
        // Testing scene alone is enough to find any stray file, since more is filled only once
        // scene is set.
        if (opt->scene)
            return badUsage("--encode nao leva cena: %s", opt->scene);
        // fps starts at 0.0, so a value not above zero means that --fps was not given.
        if (!opt->output || opt->fps <= 0.0)
            return badUsage("--encode pede --fps F e -o FILME.mp4");
        if (opt->flight || opt->video || opt->merge || opt->info || opt->shardCount ||
            opt->checkpoint || opt->turntable > 0.0 || opt->format)
            return badUsage("--encode so vai com --fps, --frames, -o e --quiet");
        if (isDash(opt->output))
            return notToStdout("o filme");
        return 0;
    }
    // Frames of a flight: one %d in the frames' names.
    if (opt->flight) {
        if (!opt->scene)
            return badUsage("falta a cena");
        if (!opt->more.empty())
            return badUsage("um arquivo a mais: %s (uma cena por vez)", opt->more[0]);
        // The test for a null output must come first, so that the pattern check gets a real text.
        // The doubled %% prints as a single % in the message.
        if (!opt->output || opt->fps <= 0.0 || !cliCheckFramePattern(opt->output))
            return badUsage("--flight pede --fps F e -o QUADROS com um %%d");
        if (opt->merge || opt->info || opt->shardCount || opt->turntable > 0.0)
            return badUsage("--flight nao vai com --merge, --info, --shard nem --turntable");
        // video is optional, and isDash answers false for null.
        if (isDash(opt->video))
            return notToStdout("o filme");
        if (opt->format)
            return badUsage("%s", FORMAT_ONLY);
        return 0;
    }
    // Reached only without --encode and --flight, whose blocks have returned. first starts at -1
    // and frames count from 0, so 0 already means that a range was given.
    if (opt->fps > 0.0 || opt->first >= 0 || opt->video)
        return badUsage("--fps, --frames e --video so valem com --flight ou --encode");
    // Looking before tracing: the estimate, or the draft.
    if (opt->estimate || opt->draft) {
        const char *what = opt->estimate ? "--estimate" : "--draft";
        if (opt->estimate && opt->draft)
            return badUsage("--estimate e --draft nao vao juntos");
        if (!opt->scene || !opt->more.empty())
            return badUsage("%s pede uma cena", what);
        if (!opt->gi)
            return badUsage("%s so vale com --gi (sem ela o tracado e rapido)", what);
        if (opt->merge || opt->info || opt->walk || opt->checkpoint || opt->places || opt->check ||
            opt->turntable > 0.0)
            return badUsage("%s nao vai com --merge, --info, --walk, --checkpoint, --places, "
                            "--check nem --turntable",
                            what);
        if (opt->estimate && (opt->output || opt->format))
            return badUsage("--estimate nao grava nada (sem -o nem --format)");
        // The draft is a picture, so "-o -" and --format are both left open to it.
        if (opt->draft && !opt->output)
            return badUsage("--draft pede -o RASCUNHO");
        // --shard is missing from the common list above because --estimate accepts it; only the
        // draft refuses it.
        if (opt->draft && opt->shardCount)
            return badUsage("--draft e --shard nao vao juntos");
        return 0;
    }
    // Placed ahead of the modes below so that one test serves them; a checkpoint not asked for is
    // null and passes.
    if (isDash(opt->checkpoint))
        return notToStdout("o checkpoint");
    // The walk alone, into a places file.
    if (opt->walk) {
        // The output must be named here: the default that main would fall back on is a .tga name,
        // meant for a picture.
        if (!opt->scene || !opt->more.empty() || !opt->output)
            return badUsage("--walk pede uma cena e -o LUGARES");
        if (opt->merge || opt->info || opt->shardCount || opt->checkpoint || opt->places ||
            opt->turntable > 0.0)
            return badUsage("--walk nao vai com --merge, --info, --shard, --checkpoint nem "
                            "--places");
        if (isDash(opt->output))
            return notToStdout("o arquivo de lugares de --walk");
        if (opt->format)
            return badUsage("%s", FORMAT_ONLY);
        return 0;
    }
    // The handler accepts nothing below 1e-9, so above zero means asked for.
    if (opt->turntable > 0.0) {
        if (!opt->scene || !opt->more.empty() || !opt->output)
            return badUsage("--turntable pede uma cena e -o VOO");
        if (opt->merge || opt->info || opt->shardCount || opt->checkpoint || opt->check)
            return badUsage("--turntable so vai com -o e --turntable-keys");
        if (isDash(opt->output))
            return notToStdout("o voo de --turntable");
        if (opt->format)
            return badUsage("%s", FORMAT_ONLY);
        return 0;
    }
    // Must stay ahead of the test for extra files below, since a merge is the one command here
    // that takes several. Its output is a picture, so neither "-o -" nor --format is refused.
    if (opt->merge) {
        if (!opt->scene)
            return badUsage("--merge sem partes");
        // With --check nothing is written, so no output is needed.
        if (!opt->output && !opt->check)
            return badUsage("--merge pede -o SAIDA (ou --check)");
        if (opt->info)
            return badUsage("--merge e --info nao vao juntos");
        return 0;
    }
    // What remains is --info, a shard, or a render with or without a checkpoint, and each takes a
    // single file.
    if (!opt->more.empty())
        return badUsage("um arquivo a mais: %s (uma cena por vez)", opt->more[0]);
    // shardCount is 0 unless --shard was given.
    if (opt->check && !opt->shardCount)
        return badUsage("--check so vale com --shard ou --merge");
    // Without this, main would give the part the picture's default .tga name.
    if (opt->shardCount && !opt->output)
        return badUsage("--shard pede -o PARTE");
    if (opt->shardCount && isDash(opt->output))
        return notToStdout("uma parte de --shard");
    if (opt->shardCount && opt->format)
        return badUsage("%s", FORMAT_ONLY);
    // Tested last, so a more specific complaint wins: "brevan-render --check" with no file hears
    // about --check, not about the scene.
    if (!opt->scene)
        return badUsage("falta a cena");
    return 0;
}

// Makes two passes over the table, because the column's width must be known before the first row
// is printed.
void cliPrintHelp(FILE *out) {
    // Plain fputs again, for the "%05d" inside the text.
    std::fputs(USAGE, out);
    std::fputs(ABOUT, out);
    std::fputs("\nOpcoes:\n", out);
    // The names in one column, as wide as the widest, then what each option does.
    std::string names[sizeof CLI_OPTIONS / sizeof CLI_OPTIONS[0]];
    size_t width = 0;
    for (int k = 0; k < CLI_OPTION_COUNT; k++) {
        const CliOptionSpec &spec = CLI_OPTIONS[k];
        std::string &s = names[k];
        // The row for --output becomes "  -o, --output SAIDA", 20 characters. A row without a
        // short name starts its long name right after the two spaces.
        s = "  ";
        if (spec.alias)
            s = s + spec.alias + ", ";
        s += spec.name;
        if (spec.value)
            s = s + " " + spec.value;
        // The widest entries, such as "  --checkpoint ARQUIVO", have 22 characters, so with the
        // two spaces of the format each help text starts after 24.
        width = s.size() > width ? s.size() : width;
    }
    // "%-*s" pads on the right to a width passed as an argument, which must be an int; hence the
    // cast.
    for (int k = 0; k < CLI_OPTION_COUNT; k++)
        std::fprintf(out, "%-*s  %s\n", (int)width, names[k].c_str(), CLI_OPTIONS[k].help);
    std::fputs("\n", out);
    std::fputs(CLOSING, out);
}
