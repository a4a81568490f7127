# A page of the documentation as HTML for the release: the Markdown (tables included) through
# Debian's cmark-gfm, links between the pages pointed at their .html, in a plain page.
#   cmake -DCMARK=cmark-gfm -DINPUT=page.md -DOUTPUT=page.html -P markdown_html.cmake
execute_process(COMMAND "${CMARK}" --extension table --extension autolink "${INPUT}"
    OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cmark-gfm failed on ${INPUT}")
endif()
string(REGEX REPLACE "href=\"([A-Za-z0-9_-]+)\\.md" "href=\"\\1.html" body "${body}")
string(REGEX REPLACE "href=\"docs/([A-Za-z0-9_-]+)\\.html" "href=\"\\1.html" body "${body}")
get_filename_component(name "${INPUT}" NAME_WE)
string(REGEX MATCH "<h1>[^<]*</h1>" heading "${body}")
string(REGEX REPLACE "</?h1>" "" title "${heading}")
if(NOT title)
    set(title "${name}")
endif()
set(page "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { font-family: Segoe UI, Tahoma, sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em; line-height: 1.45; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #999; padding: 0.3em 0.6em; vertical-align: top; text-align: left; }
th { background: #eee; }
code, pre { font-family: Consolas, Courier New, monospace; background: #f4f4f4; }
pre { padding: 0.6em; overflow-x: auto; }
</style>
</head>
<body>
${body}</body>
</html>
")
string(REPLACE "\n" "\r\n" page "${page}")
file(WRITE "${OUTPUT}" "${page}")
