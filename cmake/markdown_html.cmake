# A page of the documentation as HTML for the release: the Markdown (tables included) through
# Debian's cmark-gfm, links between the pages pointed at their .html, in a plain page.
#   cmake -DCMARK=cmark-gfm -DINPUT=page.md -DOUTPUT=page.html -P markdown_html.cmake
cmake_policy(VERSION 3.25)
# The page is for Windows: what is marked for Linux and the project's own work
# (<!-- linux --> ... <!-- /linux -->) is left out.
file(READ "${INPUT}" text)
while(TRUE)
    string(FIND "${text}" "<!-- linux -->" start)
    if(start EQUAL -1)
        break()
    endif()
    string(SUBSTRING "${text}" ${start} -1 rest)
    string(FIND "${rest}" "<!-- /linux -->" length)
    if(length EQUAL -1)
        message(FATAL_ERROR "${INPUT}: <!-- linux --> without <!-- /linux -->")
    endif()
    string(SUBSTRING "${text}" 0 ${start} head)
    math(EXPR after "${length} + 15")
    string(SUBSTRING "${rest}" ${after} -1 tail)
    set(text "${head}${tail}")
endwhile()
get_filename_component(name "${INPUT}" NAME_WE)
set(windows_md "${OUTPUT}.md")
file(WRITE "${windows_md}" "${text}")
execute_process(COMMAND "${CMARK}" --extension table --extension autolink "${windows_md}"
    OUTPUT_VARIABLE body RESULT_VARIABLE failed)
file(REMOVE "${windows_md}")
if(failed)
    message(FATAL_ERROR "cmark-gfm failed on ${INPUT}")
endif()
# Headings get the ids links point at, made as GitHub makes them ("Choosing the time-out":
# choosing-the-time-out), so that page.md#anchor and page.html#anchor agree.
string(REGEX MATCHALL "<h[2-4]>[^\n]*</h[2-4]>" headings "${body}")
foreach(heading ${headings})
    string(REGEX REPLACE "^<h([2-4])>.*" "\\1" level "${heading}")
    string(REGEX REPLACE "<[^>]*>" "" words "${heading}")
    string(TOLOWER "${words}" slug)
    string(REGEX REPLACE "&[a-z]+;" "" slug "${slug}")
    string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
    string(REPLACE " " "-" slug "${slug}")
    string(REGEX REPLACE "^<h[2-4]>" "<h${level} id=\"${slug}\">" with_id "${heading}")
    string(REPLACE "${heading}" "${with_id}" body "${body}")
endforeach()
# Commands as Windows runs them from the release's folder.
string(REGEX REPLACE "(<code[^>]*>|\n)zeloe-sim " "\\1tools\\\\zeloe-sim.exe " body "${body}")
string(REGEX REPLACE "(<code[^>]*>|\n)zeloe " "\\1tools\\\\zeloe.exe " body "${body}")
string(REGEX REPLACE "href=\"([A-Za-z0-9_-]+)\\.md" "href=\"\\1.html" body "${body}")
string(REGEX REPLACE "href=\"docs/([A-Za-z0-9_-]+)\\.html" "href=\"\\1.html" body "${body}")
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
