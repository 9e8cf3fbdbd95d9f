<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1">
<context>
    <name>AboutVersion</name>
    <message>
        <source>About %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Libraries:
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AdjustPanel</name>
    <message>
        <source>Adjust</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Limit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Keep flat areas calm; the local method is always limited</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Strength:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contrast limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local &amp;tiles:</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LumoraViewer</name>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Load Image File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save as Image File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Multi-Load&amp;&amp;Save...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show &amp;Original	(hold \)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Histogram</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Fit to Window</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Actual Size (100 %)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom &amp;In</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zoom O&amp;ut</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show &amp;Clipping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Full &amp;Screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Next Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Previous Photo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;View Help...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About Version Information...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Enhance</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Lumora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Gamma Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Apply &amp;Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag &amp; Drop the image file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Return to loaded state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Keep Intensity Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Output Full Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Manual Range</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Lower Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Upper Limit:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Exec.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Execute Lumora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Manual</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>γ(&amp;G):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Execute Gamma Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Execute Lumora and Gamma Correction - Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Load multiple image files and save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lumora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamma Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Original</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enhanced: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Result</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>L&amp;ocal Equalisation</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Adjust &amp;Strength and Limit...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>0:The image&apos;s size is too small.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1:The image does not have a supported pixel format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2:Failed to load the image file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>3:Failed to make the intensity image:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4:Failed to save as an image file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>5:The brightness is constant.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>6:Failed to apply the enhance curve:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7:Same folder is selected. Select different folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>8:Failed to get the files in &quot;from&quot; folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Not enough memory for this image.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>no such file or folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a part of the path is not a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the path is too long</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file system is read-only</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is a folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it is not a JPEG, PNG, GIF, TIFF, BMP, WebP, HEIF/AVIF, JPEG XL or camera raw image</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the file is truncated</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the image has no pixels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is not enough memory to decode it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>there is not enough memory to encode it</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>its folder does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>a folder of that name exists</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot read &quot;%1&quot;: %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write &quot;%1&quot;: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MultiLoadAndSave</name>
    <message>
        <source>Multi-Load &amp; Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Lumora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Gamma Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Select Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;From</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save Multi-Image File</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PictureBox</name>
    <message>
        <source> (fit)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SaveImageProgress</name>
    <message>
        <source>Saving...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not be read: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not be enhanced: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>could not be written: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
and %1 more</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1 file failed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 files failed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The batch was stopped: 1 file was not started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The batch was stopped: %1 files were not started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tq::Application</name>
    <message>
        <source>&amp;Load Image File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Save as Image File...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Multi-Load&amp;&amp;Save...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Reset</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Exec.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tq::Application::LumoraViewer</name>
    <message>
        <source>1017:Failed to open the help file:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lumora</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gamma Correction</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mixed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tq::Application::MultiLoadAndSave</name>
    <message>
        <source>Drag &amp; Drop the folder for Input</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Drag &amp; Drop the folder for Output</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The output folder is inside the input folder. Select a folder outside it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tq::Application::StartUp</name>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Tq::Image</name>
    <message>
        <source>No document viewer is set up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The document viewer &quot;%1&quot; could not be started: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The document viewer &quot;%1&quot; stopped before it opened the document.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No application could open the document (the document viewer &quot;%1&quot; ended with status %2).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Camera raw (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All images (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists. Save again and choose it with its extension to replace it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; already exists.
Do you want to replace it?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the original photo that you loaded.
Saving here replaces the original photo with the enhanced copy, and the original cannot be brought back.
Do you want to replace the original photo?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There is no enhanced image to save. Run Lumora, Gamma Correction or Mixed first.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>main</name>
    <message>
        <source>lumora: %1
Try &apos;lumora --help&apos; for more information.
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
