# A text file as Windows' Notepad shows it: CRLF line ends, and a UTF-8 byte-order mark when
# the text holds anything beyond ASCII. Several inputs are joined, each under a title line.
#   cmake -DOUTPUT=FILE -DINPUTS="A;B" [-DTITLES="title A;title B"] [-DHEADER=FILE] -P text_for_windows.cmake
set(text "")
if(HEADER)
    file(READ "${HEADER}" text)
endif()
list(LENGTH INPUTS count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
    list(GET INPUTS ${i} input)
    file(READ "${input}" part)
    if(TITLES)
        list(GET TITLES ${i} title)
        string(APPEND text "\n\n==========================================================================\n"
            "${title}\n==========================================================================\n\n")
    endif()
    string(APPEND text "${part}")
endforeach()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
# Bytes beyond printable ASCII are UTF-8 here: Notepad needs the mark to read them as such.
string(REGEX MATCH "[^\t\r\n -~]" wide "${text}")
if(wide)
    string(ASCII 239 187 191 mark)
    string(PREPEND text "${mark}")
endif()
file(WRITE "${OUTPUT}" "${text}")
