// lumora-batch in Japanese. The words follow the Japanese user manual: 一括処理 (the batch),
// 入力フォルダー / 出力フォルダー, 処理方法, 出力範囲, 下限 / 上限, ガンマ値 / ガンマ範囲.
#include "cli/FailureTexts.h"
#include "cli/Messages.h"

namespace Tq::Application::Cli {

using Tq::Common::Reason;

namespace {

// Tr() takes the first entry whose English equals its argument byte for byte, so a key must repeat
// the text at its call exactly, with leading spaces, punctuation and line breaks; otherwise the
// English is shown. The help's keys are the blocks cut by HelpBlocks(): no blank line inside, no
// newline at the end. A translation may reorder its placeholders, as the "numbered %2 beside '%3'"
// entry does by putting %3 before %2. "%s" is no placeholder of Tr(), which copies it through, so
// a translation has to keep it for the caller to fill.
constexpr CatalogueEntry japanese[] = {
    // The help, block by block.
    {"Usage: lumora-batch [OPTION]... [--from INDIR] [INPUT]... [--files-from LIST]\n"
     "                    --to OUTDIR\n"
     "  or:  lumora-batch [OPTION]... INPUT -o OUT",
     "使い方: lumora-batch [オプション]... [--from INDIR] [INPUT]... [--files-from LIST]\n"
     "                    --to OUTDIR\n"
     "  または: lumora-batch [オプション]... INPUT -o OUT"},
    {"Enhances the brightness and contrast of every image in INDIR, of each INPUT (an\n"
     "image file, or a folder whose images are taken) and of each path in LIST, and\n"
     "writes each one to OUTDIR as BASE.FORMAT, where BASE is the file name without\n"
     "its last extension. Nothing in the input folders is changed. OUTDIR is created\n"
     "when it is missing and its parent folder exists; it may be neither an input\n"
     "folder nor inside one.",
     "入力フォルダー INDIR のすべての画像、各 INPUT(画像ファイル、またはその中の画像を\n"
     "処理するフォルダー)、LIST の各パスの明るさとコントラストを改善し、出力フォルダー\n"
     "OUTDIR に BASE.FORMAT として書き込みます。BASE は最後の拡張子を除いたファイル名\n"
     "です。入力フォルダーの中は何も変えません。OUTDIR がなく、その親フォルダーがあれば\n"
     "OUTDIR を作ります。OUTDIR は入力フォルダーそのものでも、その中でもいけません。"},
    {"With -o, the one INPUT is written to exactly OUT, in the format of OUT's\n"
     "extension unless --format is given; '-' as INPUT reads standard input, and -o -\n"
     "writes standard output (--format needed then).",
     "-o を使うと、1 つの INPUT をちょうど OUT に、--format がなければ OUT の拡張子の\n"
     "形式で書き込みます。INPUT の '-' は標準入力を読み、-o - は標準出力に書き込みます\n"
     "(このときは --format が必要です)。"},
    {"What is not an image is passed over without failing the run: files whose first\n"
     "bytes match no format read here, hidden files (a name starting with a dot) in a\n"
     "folder, and sidecars (.xmp, .thm, .aae, .pp3, .dop, .on1, .cos, .json, .xml,\n"
     "thumbs.db, ehthumbs.db, desktop.ini, picasa.ini).\n"
     "Broken links, pipes and devices get a line on stderr and are skipped.",
     "画像でないものは失敗とせずに飛ばします: 先頭のバイトがここで読めるどの形式にも\n"
     "合わないファイル、フォルダー内の隠しファイル(名前がドットで始まるもの)、\n"
     "サイドカーファイル(.xmp, .thm, .aae, .pp3, .dop, .on1, .cos, .json, .xml,\n"
     "thumbs.db, ehthumbs.db, desktop.ini, picasa.ini)。\n"
     "壊れたリンク、パイプ、デバイスは標準エラーに 1 行表示して飛ばします。"},
    {"Inputs and outputs:", "入力と出力:"},
    {"Enhancement:", "処理:"},
    {"Output files:", "出力ファイル:"},
    {"Camera raw files:", "カメラ RAW ファイル:"},
    {"Running and reporting:", "実行と報告:"},
    {"Camera raw files (DNG, CR2, CR3, NEF, ARW, ORF, RW2, PEF, RAF and the others\n"
     "that LibRaw reads) are developed with the camera's white balance and colours\n"
     "into sRGB; they are read, never written.",
     "カメラ RAW ファイル(DNG、CR2、CR3、NEF、ARW、ORF、RW2、PEF、RAF など LibRaw が\n"
     "読めるもの)はカメラのホワイトバランスと色で sRGB に現像します。読み込むだけで、\n"
     "書き込みはしません。"},
    {"Inputs are taken in the order given, the files of a folder in the byte order of\n"
     "their names. Inputs that would give the same output, from one folder or several,\n"
     "are found before anything is written, decided by --on-clash, and reported as\n"
     "name clashes. A file that fails is skipped with a line on stderr.\n"
     "Ctrl+C, SIGTERM, SIGHUP and SIGQUIT stop after the files in progress; no partial\n"
     "file is left. Temporary files that an interrupted run left in OUTDIR are removed\n"
     "at the start.",
     "入力は指定した順に、フォルダー内のファイルは名前のバイト順に処理します。同じ出力に\n"
     "なる入力(1 つのフォルダーでも複数のフォルダーからでも)は書き込みの前に見つけ、\n"
     "--on-clash に従って決め、名前の衝突として報告します。失敗したファイルは標準エラー\n"
     "に 1 行表示して飛ばします。\n"
     "Ctrl+C、SIGTERM、SIGHUP、SIGQUIT を受けると処理中のファイルを終えてから停止します。\n"
     "書きかけのファイルは残りません。中断された実行が OUTDIR に残した一時ファイルは\n"
     "開始時に削除します。"},
    {"Summary: \"N files: W written, F failed, S not images\", then skipped entries,\n"
     "name clashes, paired files, outputs left by --skip-existing and files a stop\n"
     "left out.",
     "集計: 「N 個のファイル: W 個書き込み、F 個失敗、S 個は画像ではない」、続いて\n"
     "飛ばしたもの、名前の衝突、対のファイル、--skip-existing で残した出力、停止で\n"
     "処理しなかったファイル。"},
    {"Exit status: 0 no failures, 1 some files failed (or, with -o, the file was not\n"
     "written; with --on-clash fail, a clash), 2 bad usage or unusable folders,\n"
     "128+signal after a stop (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT).",
     "終了ステータス: 0 失敗なし、1 失敗したファイルがある(-o ではファイルを書き込め\n"
     "なかった、--on-clash fail では名前の衝突)、2 使い方の誤りまたは使えないフォルダー、\n"
     "128+シグナル 停止した(130 Ctrl+C、143 SIGTERM、129 SIGHUP、131 SIGQUIT)。"},

    // The summary and the progress.
    {" file: ", " 個のファイル: "},
    {" files: ", " 個のファイル: "},
    {" to write, ", " 個を書き込み予定、"},
    {" written, ", " 個を書き込み、"},
    {" failed, ", " 個が失敗、"},
    {" not an image", " 個は画像ではない"},
    {" not images", " 個は画像ではない"},
    {", ", "、"},
    {" skipped (unreadable)", " 個を飛ばした(読めない)"},
    {" name clash", " 個の名前の衝突"},
    {" name clashes", " 個の名前の衝突"},
    {" paired (one result a shot)", " 個は対(1 枚につき結果は 1 つ)"},
    {" left (output exists)", " 個を残した(出力がある)"},
    {" not started", " 個は開始せず"},
    {"dry run, nothing written: ", "試行、何も書き込んでいません: "},
    {"stopped: ", "停止しました: "},
    {" left", " 残り"},
    {" files/s", " ファイル/秒"},
    {"Try '%s --help' for more information.\n", "詳しくは '%s --help' を実行してください。\n"},
    {"skipped ", "スキップ: "},
    {"failed ", "失敗: "},

    // The usage errors.
    {"unknown option %1", "不明なオプション %1"},
    {"option %1 is ambiguous: %2", "オプション %1 があいまいです: %2"},
    {"%1 needs a value", "%1 には値が必要です"},
    {"%1 takes no value", "%1 は値を取りません"},
    {"%1 needs a folder", "%1 にはフォルダーが必要です"},
    {"%1 needs a file", "%1 にはファイルが必要です"},
    {"an INPUT is empty", "空の INPUT があります"},
    {"from %1 to %2", "%1〜%2"},
    {"%1 %2 is out of bounds: %3", "%1 %2 は範囲外です: %3"},
    {"%1 must be a whole number, not %2", "%1 には整数を指定します(%2 は使えません)"},
    {"%1 must be a size in bytes (a whole number, optionally with K, M or G), not %2",
     "%1 にはバイト数(整数、K、M、G を付けてもよい)を指定します(%2 は使えません)"},
    {"- (standard input) is larger than --max-input-size %1; nothing was written",
     "- (標準入力)が --max-input-size %1 を超えています。何も書き込みませんでした"},
    {"--method must be auto, lumora, gamma, mixed or local, not %1",
     "--method には auto、lumora、gamma、mixed、local のいずれかを指定します(%1 は使えません)"},
    {"--method holds an unknown method", "--method の処理方法が不明です"},
    {"--output-range must be keep, full or LOWER:UPPER, not %1",
     "--output-range には keep、full、LOWER:UPPER のいずれかを指定します(%1 は使えません)"},
    {"--output-range holds an unknown kind of range", "--output-range の出力範囲の種類が不明です"},
    {"--output-range LOWER %1 is out of bounds: %2",
     "--output-range の下限 LOWER %1 は範囲外です: %2"},
    {"--output-range UPPER %1 is out of bounds: %2",
     "--output-range の上限 UPPER %1 は範囲外です: %2"},
    {"--output-range LOWER must be less than UPPER, not %1:%2",
     "--output-range の下限 LOWER は上限 UPPER より小さくします(%1:%2 は使えません)"},
    {"--gamma must be auto or a number, not %1",
     "--gamma には auto または数値を指定します(%1 は使えません)"},
    {"--gamma %1 is out of bounds: %2", "--gamma のガンマ値 %1 は範囲外です: %2"},
    {"--gamma-limits must be LOWER:UPPER, not %1",
     "--gamma-limits には LOWER:UPPER を指定します(%1 は使えません)"},
    {"--gamma-limits LOWER %1 is out of bounds: %2",
     "--gamma-limits の下限 LOWER %1 は範囲外です: %2"},
    {"--gamma-limits UPPER %1 is out of bounds: %2",
     "--gamma-limits の上限 UPPER %1 は範囲外です: %2"},
    {"--gamma-limits LOWER must be less than UPPER, not %1:%2",
     "--gamma-limits の下限 LOWER は上限 UPPER より小さくします(%1:%2 は使えません)"},
    {"--strength must be a whole number of percent, not %1",
     "--strength にはパーセントを整数で指定します(%1 は使えません)"},
    {"--strength %1 is out of bounds: %2", "--strength %1 は範囲外です: %2"},
    {"--contrast-limit must be off or a number, not %1",
     "--contrast-limit には off または数値を指定します(%1 は使えません)"},
    {"--contrast-limit %1 is out of bounds: %2", "--contrast-limit %1 は範囲外です: %2"},
    {"--tiles must be COLUMNSxROWS, such as 8x8, not %1",
     "--tiles には 8x8 のように COLUMNSxROWS を指定します(%1 は使えません)"},
    {"--tiles %1x%2 is out of bounds: each count %3", "--tiles %1x%2 は範囲外です: それぞれ %3"},
    {"--chroma must be auto, 444, 422 or 420, not %1",
     "--chroma には auto、444、422、420 のいずれかを指定します(%1 は使えません)"},
    {"--raw-develop must be fast or full, not %1",
     "--raw-develop には fast または full を指定します(%1 は使えません)"},
    {"--depth must be auto, 8 or 16, not %1",
     "--depth には auto、8、16 のいずれかを指定します(%1 は使えません)"},
    {"--prefer must be raw or rendered, not %1",
     "--prefer には raw または rendered を指定します(%1 は使えません)"},
    {"--format must be %1, not %2", "--format には %1 を指定します(%2 は使えません)"},
    {"--on-clash must be last, fail or keep-both, not %1",
     "--on-clash には last、fail、keep-both のいずれかを指定します(%1 は使えません)"},
    {"--shard must be K/N, not %1", "--shard には K/N を指定します(%1 は使えません)"},
    {"--shard N %1 is out of bounds: %2", "--shard の N %1 は範囲外です: %2"},
    {"--shard K %1 is out of bounds: %2", "--shard の K %1 は範囲外です: %2"},
    {"the settings are out of bounds", "設定が範囲外です"},
    {"-o OUT and --to OUTDIR cannot be used together", "-o OUT と --to OUTDIR は一緒に使えません"},
    {"-o OUT takes exactly one INPUT file (use --to OUTDIR for more)",
     "-o OUT には INPUT のファイルをちょうど 1 つ指定します(複数なら --to OUTDIR を使います)"},
    {"-o - (standard output) needs --format", "-o -(標準出力)には --format が必要です"},
    {"-o - and --json would both write to standard output",
     "-o - と --json はどちらも標準出力に書き込むため、一緒に使えません"},
    {"-o %1: a folder; to write into a folder use --to OUTDIR",
     "-o %1: フォルダーです。フォルダーに書き込むには --to OUTDIR を使います"},
    {"-o %1: the format cannot be told from the name; add --format",
     "-o %1: 名前から形式がわかりません。--format を付けてください"},
    {"%1 does not go with -o OUT (one file)", "%1 は -o OUT(1 つのファイル)と一緒に使えません"},
    {"--from INDIR or an INPUT is required", "--from INDIR または INPUT が必要です"},
    {"--to OUTDIR is required (or -o OUT for one file)",
     "--to OUTDIR が必要です(1 つのファイルなら -o OUT)"},
    {"- (standard input) goes with -o OUT only", "-(標準入力)は -o OUT とだけ使えます"},
    {"-0 goes with --files-from", "-0 は --files-from と一緒に使います"},

    // The inputs and the output folder.
    {": no such folder", ": フォルダーがありません"},
    {": no such file or folder", ": ファイルまたはフォルダーがありません"},
    {": not a folder", ": フォルダーではありません"},
    {"--to needs a folder, not '-'; to write standard output use -o - with --format",
     "--to にはフォルダーを指定します('-' は使えません)。標準出力に書き込むには -o - と "
     "--format を使います"},
    {": no such folder, nor its parent folder", ": フォルダーがなく、その親フォルダーもありません"},
    {": not a folder; to write one file use -o OUT",
     ": フォルダーではありません。1 つのファイルに書き込むには -o OUT を使います"},
    {": not writable", ": 書き込めません"},

    {"stopping after the files in progress", "処理中のファイルを終えてから停止します"},
    {"input %1", "入力 %1"},
    {"--to %1 names an image file, not a folder; to write one file use -o OUT",
     "--to %1 はフォルダーではなく画像ファイルの名前です。1 つのファイルに書き込むには -o OUT "
     "を使います"},
    {"--to %1 is %2 (%3 does not exist); create that folder or choose another",
     "--to %1: %2(%3 がありません)。そのフォルダーを作るか、別のフォルダーを選んでください"},
    {"--to %1 is %2; choose another output folder",
     "--to %1: %2。別の出力フォルダーを選んでください"},
    {"cannot create --to %1: %2", "--to %1 を作れません: %2"},
    {"--files-from %1: cannot be read", "--files-from %1: 読み込めません"},
    {"--files-from %1: line %2 holds a NUL byte (a list from find -print0 needs -0)",
     "--files-from %1: %2 行目に NUL バイトがあります(find -print0 の一覧には -0 が要ります)"},
    {"cannot make a temporary folder: %1", "一時フォルダーを作れません: %1"},
    {"cannot read standard input: %1", "標準入力を読み込めません: %1"},
    {": a folder; -o OUT takes one file (use --to OUTDIR)",
     ": フォルダーです。-o OUT は 1 つのファイルを取ります(フォルダーには --to OUTDIR を使います)"},
    {"-o %1: no such folder %2", "-o %1: フォルダー %2 がありません"},
    {"-o %1 is the input itself, which is never replaced; choose another name",
     "-o %1 は入力そのもので、入力は置き換えません。別の名前を選んでください"},
    {"nothing written: %1 inputs share an output name (--on-clash fail)",
     "何も書き込んでいません: %1 個の入力の出力名が同じです(--on-clash fail)"},

    // The folders that cannot go together.
    {"%1 and --to are the same folder (%2); choose a different output folder",
     "%1 と --to が同じフォルダーです(%2)。別の出力フォルダーを選んでください"},
    {"--to is the folder of %1, whose output would replace it; choose a different output folder",
     "--to は %1 のフォルダーで、出力が入力を置き換えてしまいます。別の出力フォルダーを選んで"
     "ください"},
    {"--to %1 is inside %2, which the batch must leave unchanged; choose an output folder "
     "outside it",
     "--to %1 は %2 の中にあり、一括処理はそこを変えてはいけません。その外の出力フォルダーを"
     "選んでください"},
    {"%1 is inside --to %2: with --recursive the batch would read its own outputs; choose "
     "another output folder",
     "%1 は --to %2 の中にあります: --recursive では一括処理が自分の出力を読んでしまいます。"
     "別の出力フォルダーを選んでください"},

    // The notes before the run.
    {"left out %1 subfolder; add --recursive (-r) to include it",
     "%1 個のサブフォルダーを処理しません。含めるには --recursive (-r) を付けてください"},
    {"left out %1 subfolders; add --recursive (-r) to include them",
     "%1 個のサブフォルダーを処理しません。含めるには --recursive (-r) を付けてください"},
    {"left out %1 link to a folder (links to folders are not followed)",
     "%1 個のフォルダーへのリンクを処理しません(フォルダーへのリンクはたどりません)"},
    {"left out %1 links to folders (links to folders are not followed)",
     "%1 個のフォルダーへのリンクを処理しません(フォルダーへのリンクはたどりません)"},
    {"name clash: %1 would also be written to %2: %3",
     "名前の衝突: %1 も %2 に書き込まれることになります: %3"},
    {" (--keep-extension or --on-clash keep-both keeps both)",
     "(--keep-extension または --on-clash keep-both で両方を残せます)"},
    {"name clash: %1 numbered %2 beside '%3' (--on-clash keep-both)",
     "名前の衝突: %1 は '%3' と並べて番号付きの %2 にします(--on-clash keep-both)"},

    // The lines of --verbose and --dry-run.
    {"write %1 -> %2", "書き込み %1 -> %2"},
    {"written %1 -> %2", "書き込み済み %1 -> %2"},
    {"clash %1 -> %2: %3", "名前の衝突 %1 -> %2: %3"},
    {"paired %1: %2", "対 %1: %2"},
    {"not-image %1: %2", "画像ではない %1: %2"},
    {"skip %1: %2", "スキップ %1: %2"},
    {"fail %1: %2", "失敗 %1: %2"},
    {"left %1: %2", "残す %1: %2"},

};

// The failure reasons, keyed by their code (cli/FailureTexts.h); the same words as the
// window's (translations/lumora_ja.ts), without the window's numbers.
constexpr ReasonText japaneseReasons[] = {
    {Reason::tooSmallImage, "画像が小さすぎます。"},
    {Reason::unsupportedPixelFormat, "この画像の画素形式には対応していません。"},
    {Reason::loadImageFile, "画像ファイルを読み込めませんでした: %1"},
    {Reason::makeIntensityImage, "明度画像を作れませんでした: %1"},
    {Reason::saveImageFile, "画像ファイルとして保存できませんでした: %1"},
    {Reason::constantBrightness, "すべての画素が同じ明るさです。"},
    {Reason::applyEnhanceCurve, "処理を適用できませんでした: %1"},
    {Reason::sameFolder, "同じフォルダーが選ばれています。別のフォルダーを選んでください。"},
    {Reason::listFromFolder, "入力フォルダーのファイルを取得できませんでした"},
    {Reason::cannotRead, "「%1」を読み込めません: %2。"},
    {Reason::cannotWrite, "「%1」に書き込めません: %2。"},
    {Reason::noSuchFile, "ファイルまたはフォルダーがありません"},
    {Reason::notAFolderInPath, "パスの途中がフォルダーではありません"},
    {Reason::permissionDenied, "アクセスが許可されていません"},
    {Reason::tooManyLinks, "パスのシンボリックリンクが多すぎます"},
    {Reason::pathTooLong, "パスが長すぎます"},
    {Reason::diskFull, "ディスクがいっぱいです"},
    {Reason::quotaExhausted, "ディスクの割り当てを使い切りました"},
    {Reason::readOnlyFileSystem, "ファイルシステムが読み取り専用です"},
    {Reason::isAFolder, "フォルダーです"},
    {Reason::inputOutputError, "入出力エラーが起きました"},
    {Reason::notARegularFile, "通常のファイルではありません"},
    // The list of formats by hand, in Japanese words.
    {Reason::unknownFormat,
     "JPEG、PNG、GIF、TIFF、BMP、WebP、HEIF/AVIF、JPEG XL、カメラ RAW のいずれの画像でも"
     "ありません"},
    {Reason::fileEmpty, "ファイルが空です"},
    {Reason::fileTruncated, "ファイルが途中で切れています"},
    {Reason::noPixels, "画像に画素がありません"},
    {Reason::noMemoryToDecode, "展開するためのメモリーが足りません"},
    {Reason::noMemoryToEncode, "圧縮するためのメモリーが足りません"},
    {Reason::decoderCrashed, "このファイルで展開処理が異常終了しました"},
    {Reason::decoderHung, "このファイルで展開処理が応答しなくなったため停止しました"},
    {Reason::folderMissing, "保存先のフォルダーがありません"},
    {Reason::folderOfThatName, "同じ名前のフォルダーがあります"},
    {Reason::noMemoryForImage, "この画像にはメモリーが足りません"},
    {Reason::hiddenFile, "隠しファイル"},
    {Reason::sidecarFile, "サイドカーファイル"},
    {Reason::notAnImage, "このプログラムが読める形式の画像ではありません"},
    {Reason::outputExists, "出力がすでにあります"},
    {Reason::aPipe, "ファイルではなくパイプです"},
    {Reason::aSocket, "ファイルではなくソケットです"},
    {Reason::aDevice, "ファイルではなくデバイスです"},
    {Reason::notAFile, "通常のファイルではありません"},
    {Reason::linkLoop, "リンクが循環しています"},
    {Reason::brokenLink, "リンク先がありません"},
    {Reason::sameOutputWrittenInstead, "'%1' と出力が同じで、そちらを書き込みます"},
    {Reason::sameOutput, "'%1' と出力が同じです"},
    {Reason::pairedWithRaw, "RAW ファイル '%1' と対になっていて、そちらを書き込みます"},
    {Reason::pairedWithRendered,
     "カメラが仕上げた画像 '%1' と対になっていて、そちらを書き込みます"},
    {Reason::cannotListFolder, "このフォルダーの中を一覧できません: %1"},
    {Reason::cannotBeRead, "読み込めません: %1"},
    {Reason::outOfMemory, "この画像にはメモリーが足りません。"},
};

// The options' help, keyed by the option's long name; %1, %2... are the row's arguments.
constexpr OptionText japaneseOptions[] = {
    {"from",
     "処理する画像の入力フォルダー(INPUT のフォルダー\n"
     "と同じ扱い)"},
    {"to", "書き込む出力フォルダー"},
    {"output",
     "1 つの INPUT をファイル OUT に書き込む(- は\n"
     "標準出力)"},
    {"max-input-size",
     "- (標準入力)に許す最大の大きさ。バイト数、\n"
     "または K、M、G を付けて(既定: %1)"},
    {"recursive",
     "サブフォルダーの画像も処理し、OUTDIR の下に同じ\n"
     "ツリーで書き込む(フォルダーへのリンクはたどら\n"
     "ない)"},
    {"files-from",
     "LIST に 1 行に 1 つ書かれたファイルとフォルダーも\n"
     "処理する(- は標準入力)"},
    {"null",
     "LIST のパスは find -print0 のように NUL バイトで\n"
     "区切られている"},
    {"base",
     "各入力を OUTDIR/PATH に書き込む。PATH は DIR から\n"
     "見たフォルダー(一覧のツリーを保つ)"},
    {"shard",
     "入力を N 個に分けた K 番目だけを処理する(出力名\n"
     "の固定のハッシュによる)。複数のマシンで 1 つの\n"
     "OUTDIR に処理するため"},
    {"keep-extension",
     "BASE-EXT.FORMAT に書き込む(IMG_1.png ->\n"
     "IMG_1-png.jpg)。拡張子だけが違う入力もすべて\n"
     "残る"},
    {"on-clash",
     "出力名が同じになる入力: 最後のものを書き込む\n"
     "(既定)、何も書き込まず終了ステータス 1、\n"
     "または BASE-1.FORMAT、BASE-2.FORMAT..."},
    {"skip-existing", "出力ファイルがすでにある入力は処理しない"},
    {"method",
     "処理方法: 露出・黒・白の自動補正(既定)、\n"
     "ヒストグラム平坦化、ガンマ曲線、その 2 つの平均、\n"
     "またはタイルごとの平坦化(タイルの間はなめらか\n"
     "につなぐ)"},
    {"strength",
     "変化を適用する割合(パーセント)、%1〜%2\n"
     "(既定 %3)"},
    {"contrast-limit",
     "平坦化の最も急な傾き、L は %1〜%2: 小さいほど\n"
     "平らな部分が落ち着く。推奨は %3。局所の方法\n"
     "以外では off(既定)"},
    {"tiles",
     "局所の方法のタイル数(既定 %3x%4)、それぞれ\n"
     "%1〜%2"},
    {"output-range",
     "出力する明度の範囲: 画像の明度の範囲(既定)、\n"
     "0:255、または下限 LOWER %1〜%2 と上限 UPPER\n"
     "%3〜%4"},
    {"gamma",
     "画像ごとに推定したガンマ値(既定)、または\n"
     "VALUE %1〜%2"},
    {"gamma-limits",
     "手動のガンマの範囲(既定 0:255): 下限 LOWER\n"
     "%1〜%2、上限 UPPER %3〜%4"},
    {"format",
     "出力形式(既定 jpg。jpeg、jpe、tiff も可、大文字\n"
     "小文字は問わない)"},
    {"quality",
     "JPEG、WebP、AVIF、JPEG XL の品質 %1〜%2\n"
     "(既定 %3)"},
    {"lossless", "WebP と JPEG XL: すべての画素をそのまま保つ"},
    {"chroma",
     "JPEG の色の解像度。auto(既定): JPEG の入力では\n"
     "その入力のもの、それ以外は品質 90 以上で 444、\n"
     "それ未満で 420"},
    {"depth",
     "サンプルあたりのビット数: auto(既定)は 16 ビット\n"
     "の入力の 16 ビットを、形式が対応していれば(PNG、\n"
     "TIFF、JPEG XL。AVIF は 12)保つ。8 はすべての出力\n"
     "を 8 ビットに、16 はそれらの形式を最大の深さで書き\n"
     "込む。ほかの形式は 8"},
    {"dither",
     "16 ビットの画像を 8 ビットで書き込むとき、単純な\n"
     "丸めの代わりに固定の組織的ディザをかける"},
    {"raw-develop",
     "元の大きさで現像(既定)、または fast: 幅と高さ\n"
     "を半分にして約 4 倍速く"},
    {"prefer",
     "同じフォルダーに同じ名前のカメラ RAW と JPEG、\n"
     "HEIF、TIFF がある場合(RAW+JPEG)、RAW(既定)\n"
     "またはカメラが仕上げた画像を処理する。もう一方\n"
     "は対として報告し、書き込まない"},
    {"jobs",
     "同時に処理するファイル数(既定: このプロセスが\n"
     "使えるコア数、CPU の割り当てを含む)"},
    {"threads-per-image",
     "ファイルごとの処理のスレッド数(既定: ジョブが\n"
     "使わずに残したコア数)"},
    {"dry-run",
     "書き込む予定のもの(名前の衝突と飛ばすものを\n"
     "含む)を表示し、何も書き込まない"},
    {"json",
     "標準出力に、入力ごとに 1 行 1 つの JSON オブジェ\n"
     "クトを入力の順に(type \"file\": input、status、\n"
     "output、message)、最後に集計(type \"summary\")\n"
     "を出す。status は written、failed、skipped、\n"
     "not-image、clash、paired(planned: 試行時、\n"
     "または停止で処理しなかったもの)。output は\n"
     "書き込んだとき以外は null"},
    {"quiet",
     "進行状況と集計を表示しない。失敗、飛ばしたもの、\n"
     "名前の衝突は表示する"},
    {"verbose", "すべての入力について結果を標準エラーに 1 行表示"},
    {"timings", "書き込んだ各ファイルの時間の内訳を標準エラーに"},
    {"help", "この説明を表示して終了する"},
    {"version", "バージョンを表示して終了する"},
};

}  // namespace

// Tr() walks this table on each lookup while the language is "ja". Singular and plural are
// separate keys even where the Japanese is the same, as with " file: " and " files: ", because the
// lookup knows only the exact text. An example: Tr("from %1 to %2", {"1", "100"}) finds "%1〜%2"
// and then puts in the arguments, which gives "1〜100". The wave dash passes through byte by byte
// unharmed, since in UTF-8 no byte of a multibyte character equals '%'.
std::span<const CatalogueEntry> JapaneseCatalogue() {
    // The array converts to a span that takes its length from the array, so a new row needs no
    // count changed anywhere. Nothing is copied: the rows are constants and their texts string
    // literals, both of which last as long as the program, so a caller may keep the span or a
    // pointer out of it.
    return japanese;
}

// These rows are keyed by the reason's code and not by an English text, so rewording the English
// sentence does not cut a row off, unlike in the catalogue above. Placeholders count the arguments
// first and the cause last: in the cannotRead row %1 is the name and %2 the cause, while in
// loadImageFile, which has no argument, the cause is %1. Keep that numbering when a row is
// changed. Two codes may share one text, as notARegularFile and notAFile do.
std::span<const ReasonText> JapaneseReasons() {
    // The closing "。" belongs to the row's meaning. A reason that can stand as a cause, such as
    // permissionDenied, has none, because cannotRead and cannotWrite put their own after %2: with
    // "a.jpg" and permissionDenied the result is 「a.jpg」を読み込めません: アクセスが許可されていません。 with one full
    // stop. For the same reason noMemoryForImage and outOfMemory differ only in that mark, so the
    // two rows should not be made alike.
    return japaneseReasons;
}

// The key is the long name without its dashes, also for an option better known by its letter: -r
// is found under "recursive" and -0 under "null". The lines of a help text are broken by hand and
// carry no indent, so the margin is left to the code that prints them; a reworded text has to be
// broken again to a similar width.
std::span<const OptionText> JapaneseOptionTexts() {
    // The placeholders are still unfilled in these texts, and their numbers refer to the option's
    // arguments, not to the order of reading: "tiles" shows %3x%4, the default, before the bounds
    // %1 and %2. Values written out as plain digits, such as 0:255 in "output-range" and
    // "gamma-limits" or the quality 90 in "chroma", do not follow any argument and have to be
    // changed here by hand when the option changes.
    return japaneseOptions;
}

// Looks up one option in the table that JapaneseOptionTexts() exposes, so the two cannot disagree.
// The language in use is not consulted: the Japanese text comes back even when CatalogueLanguage()
// is something else, so choosing between the languages is up to the caller. Placeholders come back
// as they stand in the row, for the caller to fill.
const char* JapaneseOptionHelp(std::string_view longName) {
    // Rows are tried from the top and the first match ends the search: for "output" the rows
    // "from" and "to" fail and the third one is returned. A second row with the same name would
    // therefore have no effect here, though it would still show up in the span.
    for (const OptionText& text : japaneseOptions) {
        // This compares characters, not pointers, over the whole length and with case: "tiles"
        // matches, while "--tiles", "tile" and "Tiles" do not. Because `longName` carries its own
        // length it needs no terminating NUL, so it may be a part of a longer string, such as the
        // name in "tiles=8x8". An empty name matches no row.
        if (longName == text.longName) {
            // Points at a string literal, so it stays valid for the whole run and must not be
            // freed. The text may hold several lines, with no newline after the last.
            return text.help;
        }
    }
    // Null means that there is no row, which a caller can tell from an empty help text. It has to
    // be tested before the result is made into a std::string, since building one from a null
    // pointer is undefined.
    return nullptr;
}

}  // namespace Tq::Application::Cli
