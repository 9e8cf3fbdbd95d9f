<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>HistogramOverlay</name>
    <message>
        <source>%1  0: %2 %  255: %3 %</source>
        <translation>%1  0: %2 %  255: %3 %</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>0:The image&apos;s size is too small.</source>
        <translation>0:画像が小さすぎます。</translation>
    </message>
    <message>
        <source>1:The image does not have a supported pixel format.</source>
        <translation>1:この画像の画素形式には対応していません。</translation>
    </message>
    <message>
        <source>2:Failed to load the image file:</source>
        <translation>2:画像ファイルを読み込めませんでした:</translation>
    </message>
    <message>
        <source>3:Failed to make the intensity image:</source>
        <translation>3:明度画像を作れませんでした:</translation>
    </message>
    <message>
        <source>4:Failed to save as an image file:</source>
        <translation>4:画像ファイルとして保存できませんでした:</translation>
    </message>
    <message>
        <source>5:The brightness is constant.</source>
        <translation>5:すべての画素が同じ明るさです。</translation>
    </message>
    <message>
        <source>6:Failed to apply the enhance curve:</source>
        <translation>6:処理を適用できませんでした:</translation>
    </message>
    <message>
        <source>7:Same folder is selected. Select different folder.</source>
        <translation>7:同じフォルダーが選ばれています。別のフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>8:Failed to get the files in &quot;from&quot; folder</source>
        <translation>8:入力フォルダーのファイルを取得できませんでした</translation>
    </message>
    <message>
        <source>Not enough memory for this image.</source>
        <translation>この画像にはメモリーが足りません。</translation>
    </message>
    <message>
        <source>no such file or folder</source>
        <translation>ファイルまたはフォルダーがありません</translation>
    </message>
    <message>
        <source>a part of the path is not a folder</source>
        <translation>パスの途中がフォルダーではありません</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>アクセスが許可されていません</translation>
    </message>
    <message>
        <source>the path is too long</source>
        <translation>パスが長すぎます</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>ディスクがいっぱいです</translation>
    </message>
    <message>
        <source>the file system is read-only</source>
        <translation>ファイルシステムが読み取り専用です</translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation>フォルダーです</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>通常のファイルではありません</translation>
    </message>
    <message>
        <source>it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera raw image</source>
        <translation>JPEG、PNG、GIF、TIFF、BMP、WebP、HEIF/AVIF、JPEG XL、カメラ RAW のいずれの画像でもありません</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>ファイルが空です</translation>
    </message>
    <message>
        <source>the file is truncated</source>
        <translation>ファイルが途中で切れています</translation>
    </message>
    <message>
        <source>the image has no pixels</source>
        <translation>画像に画素がありません</translation>
    </message>
    <message>
        <source>there is not enough memory to decode it</source>
        <translation>展開するためのメモリーが足りません</translation>
    </message>
    <message>
        <source>there is not enough memory to encode it</source>
        <translation>圧縮するためのメモリーが足りません</translation>
    </message>
    <message>
        <source>its folder does not exist</source>
        <translation>保存先のフォルダーがありません</translation>
    </message>
    <message>
        <source>a folder of that name exists</source>
        <translation>同じ名前のフォルダーがあります</translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2.</source>
        <translation>「%1」を読み込めません: %2。</translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2.</source>
        <translation>「%1」に書き込めません: %2。</translation>
    </message>
    <message>
        <source>not enough memory for this image</source>
        <translation>この画像にはメモリーが足りません</translation>
    </message>
    <message>
        <source>same output as &apos;%1&apos;, which is written instead</source>
        <translation>&apos;%1&apos; と出力が同じで、そちらを書き込みます</translation>
    </message>
    <message>
        <source>same output as &apos;%1&apos;</source>
        <translation>&apos;%1&apos; と出力が同じです</translation>
    </message>
</context>
<context>
    <name>Tq::Application::AdjustPanel</name>
    <message>
        <source>Adjust</source>
        <translation>調整</translation>
    </message>
    <message>
        <source>&amp;Limit</source>
        <translation>制限(&amp;L)</translation>
    </message>
    <message>
        <source>Keep flat areas calm; the local method is always limited</source>
        <translation>平らな部分を落ち着かせます。局所平坦化では常に制限します</translation>
    </message>
    <message>
        <source>&amp;Strength:</source>
        <translation>強さ(&amp;S):</translation>
    </message>
    <message>
        <source>Contrast limit:</source>
        <translation>コントラスト制限:</translation>
    </message>
    <message>
        <source>Local &amp;tiles:</source>
        <translation>局所の分割数(&amp;T):</translation>
    </message>
</context>
<context>
    <name>Tq::Application::ExposurePanel</name>
    <message>
        <source>1/%1 s</source>
        <translation>1/%1 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>No exposure data</source>
        <translation>撮影情報なし</translation>
    </message>
    <message>
        <source>ISO %1</source>
        <translation>ISO %1</translation>
    </message>
</context>
<context>
    <name>Tq::Application::LumoraViewer</name>
    <message>
        <source>1017:Failed to open the help file:</source>
        <translation>1017:マニュアルを開けませんでした:</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Load Image File...</source>
        <translation>画像を開く(&amp;L)...</translation>
    </message>
    <message>
        <source>&amp;Save as Image File...</source>
        <translation>結果を保存(&amp;S)...</translation>
    </message>
    <message>
        <source>&amp;Multi-Load&amp;&amp;Save...</source>
        <translation>一括処理(&amp;M)...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>表示(&amp;V)</translation>
    </message>
    <message>
        <source>Show &amp;Original	(hold \)</source>
        <translation>元の画像を表示(&amp;O)	(\ を押している間)</translation>
    </message>
    <message>
        <source>&amp;Histogram</source>
        <translation>ヒストグラム(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation>ウィンドウに合わせる(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Actual Size (100 %)</source>
        <translation>実寸 (100 %)(&amp;A)</translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation>拡大(&amp;I)</translation>
    </message>
    <message>
        <source>Zoom O&amp;ut</source>
        <translation>縮小(&amp;U)</translation>
    </message>
    <message>
        <source>Show &amp;Clipping</source>
        <translation>クリッピングを表示(&amp;C)</translation>
    </message>
    <message>
        <source>Full &amp;Screen</source>
        <translation>全画面表示(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;Next Photo</source>
        <translation>次の写真(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Previous Photo</source>
        <translation>前の写真(&amp;P)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>&amp;View Help...</source>
        <translation>マニュアルを開く(&amp;V)...</translation>
    </message>
    <message>
        <source>&amp;About Version Information...</source>
        <translation>バージョン情報(&amp;A)...</translation>
    </message>
    <message>
        <source>&amp;Enhance</source>
        <translation>処理(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Lumora</source>
        <translation>&amp;Lumora</translation>
    </message>
    <message>
        <source>&amp;Gamma Correction</source>
        <translation>ガンマ補正(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Mixed</source>
        <translation>ミックス(&amp;M)</translation>
    </message>
    <message>
        <source>Apply &amp;Again</source>
        <translation>もう一度実行(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation>リセット(&amp;R)</translation>
    </message>
    <message>
        <source>Drag &amp; Drop the image file</source>
        <translation>画像ファイルをドラッグ&amp;ドロップしてください</translation>
    </message>
    <message>
        <source>Return to loaded state</source>
        <translation>読み込んだ画像に戻す</translation>
    </message>
    <message>
        <source>&amp;Keep Intensity Range</source>
        <translation>明度の範囲を保つ(&amp;K)</translation>
    </message>
    <message>
        <source>&amp;Output Full Range</source>
        <translation>0〜255 に広げる(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Manual Range</source>
        <translation>範囲を指定(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Lower Limit:</source>
        <translation>下限(&amp;L):</translation>
    </message>
    <message>
        <source>&amp;Upper Limit:</source>
        <translation>上限(&amp;U):</translation>
    </message>
    <message>
        <source>&amp;Exec.</source>
        <translation>実行(&amp;E)</translation>
    </message>
    <message>
        <source>Execute Lumora</source>
        <translation>Lumora を実行します</translation>
    </message>
    <message>
        <source>&amp;Auto</source>
        <translation>自動(&amp;A)</translation>
    </message>
    <message>
        <source>&amp;Manual</source>
        <translation>手動(&amp;M)</translation>
    </message>
    <message>
        <source>γ(&amp;G):</source>
        <translation>γ(&amp;G):</translation>
    </message>
    <message>
        <source>Execute Gamma Correction</source>
        <translation>ガンマ補正を実行します</translation>
    </message>
    <message>
        <source>Execute Lumora and Gamma Correction - Mixed</source>
        <translation>Lumora とガンマ補正を合わせて実行します(ミックス)</translation>
    </message>
    <message>
        <source>Load multiple image files and save</source>
        <translation>フォルダー内の画像をまとめて処理します</translation>
    </message>
    <message>
        <source>Lumora</source>
        <translation>Lumora</translation>
    </message>
    <message>
        <source>Gamma Correction</source>
        <translation>ガンマ補正</translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation>ミックス</translation>
    </message>
    <message>
        <source>Original</source>
        <translation>元の画像</translation>
    </message>
    <message>
        <source>Enhanced: %1</source>
        <translation>処理結果: %1</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>処理結果</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>局所平坦化</translation>
    </message>
    <message>
        <source>L&amp;ocal Equalisation</source>
        <translation>局所平坦化(&amp;O)</translation>
    </message>
    <message>
        <source>Adjust &amp;Strength and Limit...</source>
        <translation>強さと制限の調整(&amp;S)...</translation>
    </message>
    <message>
        <source>The manual is here:
%1

Open it with any program that shows PDF documents, such as a web browser (drag the file into its window). Where none is installed, install a PDF reader with the system&apos;s package manager.</source>
        <translation>マニュアルはここにあります:
%1

PDF を表示できるプログラム(たとえばウェブブラウザ。ファイルをそのウィンドウにドラッグします)で開いてください。そのようなプログラムがない場合は、システムのパッケージマネージャーで PDF ビューアーをインストールしてください。</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自動補正</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 / %2 枚目</translation>
    </message>
    <message>
        <source>%1 × %2 pixels</source>
        <translation>%1 × %2 ピクセル</translation>
    </message>
    <message>
        <source>S&amp;plit Original and Result</source>
        <translation>元の画像と結果を分割表示(&amp;P)</translation>
    </message>
    <message>
        <source>Original | %1</source>
        <translation>元の画像 | %1</translation>
    </message>
    <message>
        <source>A&amp;uto</source>
        <translation>自動補正(&amp;U)</translation>
    </message>
    <message>
        <source>&amp;Exposure Data</source>
        <translation>撮影情報(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Thumbnail Strip</source>
        <translation>サムネイル一覧(&amp;T)</translation>
    </message>
</context>
<context>
    <name>Tq::Application::MultiLoadAndSave</name>
    <message>
        <source>Multi-Load &amp; Save</source>
        <translation>一括処理</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>&amp;Lumora</source>
        <translation>&amp;Lumora</translation>
    </message>
    <message>
        <source>&amp;Gamma Correction</source>
        <translation>ガンマ補正(&amp;G)</translation>
    </message>
    <message>
        <source>&amp;Mixed</source>
        <translation>ミックス(&amp;M)</translation>
    </message>
    <message>
        <source>&amp;Select Folder</source>
        <translation>フォルダーの選択(&amp;S)</translation>
    </message>
    <message>
        <source>&amp;From</source>
        <translation>入力(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;To</source>
        <translation>出力(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Save Multi-Image File</source>
        <translation>まとめて保存(&amp;S)</translation>
    </message>
    <message>
        <source>Drag &amp; Drop the folder for Input</source>
        <translation>入力フォルダーをドラッグ&amp;ドロップしてください</translation>
    </message>
    <message>
        <source>Drag &amp; Drop the folder for Output</source>
        <translation>出力フォルダーをドラッグ&amp;ドロップしてください</translation>
    </message>
    <message>
        <source>The output folder is inside the input folder. Select a folder outside it.</source>
        <translation>出力フォルダーが入力フォルダーの中にあります。入力フォルダーの外のフォルダーを選んでください。</translation>
    </message>
    <message>
        <source>Written: %1   Failed: %2   Not images: %3   Left: %4</source>
        <translation>書き込み: %1   失敗: %2   画像以外: %3   残り: %4</translation>
    </message>
    <message>
        <source>If an output &amp;exists:</source>
        <translation>出力が既にあるとき(&amp;E):</translation>
    </message>
    <message>
        <source>Overwrite it</source>
        <translation>上書きする</translation>
    </message>
    <message>
        <source>Skip the photo</source>
        <translation>その写真を飛ばす</translation>
    </message>
    <message>
        <source>Keep both</source>
        <translation>両方残す</translation>
    </message>
    <message>
        <source>Keep both: the new output gets a number after its name (photo-1.jpg)</source>
        <translation>両方残す: 新しい出力の名前に番号を付けます(photo-1.jpg)</translation>
    </message>
    <message>
        <source>Str&amp;ength:</source>
        <translation>強さ(&amp;E):</translation>
    </message>
    <message>
        <source>off</source>
        <translation>なし</translation>
    </message>
    <message>
        <source>Li&amp;mit:</source>
        <translation>制限(&amp;M):</translation>
    </message>
    <message>
        <source>Tiles of the local method: columns</source>
        <translation>局所平坦化の分割数: 横</translation>
    </message>
    <message>
        <source>Tiles of the local method: rows</source>
        <translation>局所平坦化の分割数: 縦</translation>
    </message>
    <message>
        <source>T&amp;iles:</source>
        <translation>分割(&amp;I):</translation>
    </message>
    <message>
        <source>each photo&apos;s range</source>
        <translation>写真ごとの範囲</translation>
    </message>
    <message>
        <source>range 0-255</source>
        <translation>範囲 0〜255</translation>
    </message>
    <message>
        <source>range %1-%2</source>
        <translation>範囲 %1〜%2</translation>
    </message>
    <message>
        <source>gamma auto</source>
        <translation>ガンマ自動</translation>
    </message>
    <message>
        <source>gamma %1 over %2-%3</source>
        <translation>ガンマ %1(%2〜%3)</translation>
    </message>
    <message>
        <source>strength %1 %</source>
        <translation>強さ %1 %</translation>
    </message>
    <message>
        <source>limit %1</source>
        <translation>制限 %1</translation>
    </message>
    <message>
        <source>no limit</source>
        <translation>制限なし</translation>
    </message>
    <message>
        <source>tiles %1 x %2</source>
        <translation>分割 %1 × %2</translation>
    </message>
    <message>
        <source>Recipe: %1</source>
        <translation>処理内容: %1</translation>
    </message>
</context>
<context>
    <name>Tq::Application::SaveImageProgress</name>
    <message>
        <source>Saving...</source>
        <translation>保存中...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;S)</translation>
    </message>
    <message>
        <source>could not be read: </source>
        <translation>読み込めませんでした: </translation>
    </message>
    <message>
        <source>could not be enhanced: </source>
        <translation>処理できませんでした: </translation>
    </message>
    <message>
        <source>could not be written: </source>
        <translation>書き込めませんでした: </translation>
    </message>
    <message>
        <source>
and %1 more</source>
        <translation>
ほか %1 個</translation>
    </message>
    <message>
        <source>1 file failed:</source>
        <translation>1 個のファイルが失敗しました:</translation>
    </message>
    <message>
        <source>%1 files failed:</source>
        <translation>%1 個のファイルが失敗しました:</translation>
    </message>
    <message>
        <source>The batch was stopped: 1 file was not started.</source>
        <translation>一括処理を停止しました: 1 個のファイルは処理を始めませんでした。</translation>
    </message>
    <message>
        <source>The batch was stopped: %1 files were not started.</source>
        <translation>一括処理を停止しました: %1 個のファイルは処理を始めませんでした。</translation>
    </message>
    <message>
        <source>1 file was not written: another has the same output name:</source>
        <translation>1 個のファイルは書き込みませんでした(名前の衝突: 別の入力と出力名が同じです):</translation>
    </message>
    <message>
        <source>%1 files were not written: others have the same output name:</source>
        <translation>%1 個のファイルは書き込みませんでした(名前の衝突: ほかの入力と出力名が同じです):</translation>
    </message>
    <message>
        <source>1 file is not an image and was left as it is.</source>
        <translation>1 個のファイルは画像ではないため、そのままにしました。</translation>
    </message>
    <message>
        <source>%1 files are not images and were left as they are.</source>
        <translation>%1 個のファイルは画像ではないため、そのままにしました。</translation>
    </message>
    <message>
        <source>1 subfolder was left out.</source>
        <translation>1 個のサブフォルダーは処理しませんでした。</translation>
    </message>
    <message>
        <source>%1 subfolders were left out.</source>
        <translation>%1 個のサブフォルダーは処理しませんでした。</translation>
    </message>
</context>
<context>
    <name>Tq::Application::StartUp</name>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>不明なオプション &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Usage: lumora [OPTION] [FILE...]

Opens the Lumora viewer, which enhances the brightness and contrast of a photo.
FILE is loaded at start as Load Image File would load it; of several files, the
first one.

Options:
  --help          show this text and exit
  --version       show the version and exit
  --list-manuals  show where the user manuals are and exit (1 if one is missing)
  --              end of options: every later argument is a FILE

Qt&apos;s own options such as -platform and -style are accepted too.
The command-line batch is lumora-batch(1).
</source>
        <translation>使い方: lumora [オプション] [ファイル...]

写真の明るさとコントラストを改善する Lumora のウィンドウを開きます。
ファイルを指定すると、「画像を開く」と同じように起動時に読み込みます。複数の
ファイルを指定した場合は最初の 1 つだけを読み込みます。

オプション:
  --help          この説明を表示して終了する
  --version       バージョンを表示して終了する
  --list-manuals  ユーザーマニュアルの場所を表示して終了する(ないものがあれば 1)
  --              オプションの終わり: 以降の引数はすべてファイル

-platform や -style など Qt 自身のオプションも使えます。
コマンドラインの一括処理は lumora-batch(1) です。
</translation>
    </message>
</context>
<context>
    <name>Tq::Common::AboutVersion</name>
    <message>
        <source>About %1</source>
        <translation>%1 のバージョン情報</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>バージョン %1</translation>
    </message>
    <message>
        <source>Libraries:
</source>
        <translation>ライブラリ:
</translation>
    </message>
</context>
<context>
    <name>Tq::Image</name>
    <message>
        <source>No document viewer is set up.</source>
        <translation>文書を表示するプログラムが設定されていません。</translation>
    </message>
    <message>
        <source>The document viewer &quot;%1&quot; could not be started: %2</source>
        <translation>文書を表示するプログラム「%1」を起動できませんでした: %2</translation>
    </message>
    <message>
        <source>The document viewer &quot;%1&quot; stopped before it opened the document.</source>
        <translation>文書を表示するプログラム「%1」が文書を開く前に終了しました。</translation>
    </message>
    <message>
        <source>No application could open the document (the document viewer &quot;%1&quot; ended with status %2).</source>
        <translation>文書を開けるアプリケーションがありません(文書を表示するプログラム「%1」が終了コード %2 で終了しました)。</translation>
    </message>
    <message>
        <source>Camera raw (%1)</source>
        <translation>カメラ RAW (%1)</translation>
    </message>
    <message>
        <source>All images (%1)</source>
        <translation>すべての画像 (%1)</translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists. Save again and choose it with its extension to replace it.</source>
        <translation>「%1」はすでにあります。置き換えるには、もう一度保存して拡張子付きの名前で選んでください。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists.
Do you want to replace it?</source>
        <translation>「%1」はすでにあります。
置き換えますか?</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the original photo that you loaded.
Saving here replaces the original photo with the enhanced copy, and the original cannot be brought back.
Do you want to replace the original photo?</source>
        <translation>「%1」は読み込んだ元の写真です。
ここに保存すると元の写真が処理結果で置き換えられ、元に戻せません。
元の写真を置き換えますか?</translation>
    </message>
    <message>
        <source>There is no enhanced image to save. Run Lumora, Gamma Correction or Mixed first.</source>
        <translation>保存する処理結果がありません。先に Lumora、ガンマ補正、ミックスのいずれかを実行してください。</translation>
    </message>
    <message>
        <source>Also the quality of WebP, AVIF and JPEG XL; 100 is the best</source>
        <translation>WebP、AVIF、JPEG XL の画質にも使います。100 が最高です</translation>
    </message>
    <message>
        <source>JPEG &amp;quality:</source>
        <translation>JPEG の画質(&amp;Q):</translation>
    </message>
</context>
<context>
    <name>ZoomView</name>
    <message>
        <source>%1 %</source>
        <translation>%1 %</translation>
    </message>
    <message>
        <source>%1 (fit)</source>
        <translation>%1 (全体)</translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>lumora: %1
Try &apos;lumora --help&apos; for more information.
</source>
        <translation>lumora: %1
詳しくは &apos;lumora --help&apos; を実行してください。
</translation>
    </message>
</context>
</TS>
