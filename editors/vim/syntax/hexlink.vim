" Vim syntax file
" Language:    hexlink listing (hexlink-listing(5))
" Maintainer:  the hexlink project
"
" The words of a listing as hexlink tells them apart, by the first test
" each passes: a comment ('#' to the line's end), a label definition (a
" word ending in ':'; the rest of its line is dropped), a segment header
" ('==', its name, its start), a byte (any other word of two characters;
" two hex digits, or an error), a label reference (name/metadata).

if exists("b:current_syntax")
  finish
endif

syn case match

" A word begins at the line's start or after whitespace, and ends before
" whitespace or at the line's end. A definition's second ':' and an
" unnamed reference ('/imm8') are left to the diagnostics.
syn match hexlinkComment    "\%(^\|\s\)\zs#.*$" contains=@Spell
syn match hexlinkDropped    "\S.*$" contained contains=hexlinkComment
syn match hexlinkDefinition "\%(^\|\s\)\zs\S*:\ze\%(\s\|$\)" nextgroup=hexlinkDropped skipwhite
syn match hexlinkSegment    "\S\+" contained nextgroup=hexlinkStart skipwhite
syn match hexlinkStart      "\S\+" contained nextgroup=hexlinkDropped skipwhite
syn match hexlinkBadByte    "\%(^\|\s\)\zs\S\S\ze\%(\s\|$\)"
syn match hexlinkByte       "\%(^\|\s\)\zs\x\x\ze\%(\s\|$\)"
" After the bytes: a later match wins where two begin at one place.
syn match hexlinkHeader     "\%(^\|\s\)\zs==\ze\%(\s\|$\)" nextgroup=hexlinkSegment skipwhite
syn match hexlinkReference  "\%(^\|\s\)\zs[^ \t#/][^ \t/]*\ze/\S*" nextgroup=hexlinkMetadata
syn match hexlinkMetadata   "/\S*" contained contains=hexlinkField
syn match hexlinkField      "/\zs\%(imm8\|imm16\|imm32\|disp8\|disp16\|disp32\)\ze\%(/\|\s\|$\)" contained

hi def link hexlinkComment    Comment
hi def link hexlinkDropped    Error
hi def link hexlinkDefinition Label
hi def link hexlinkHeader     PreProc
hi def link hexlinkSegment    Identifier
hi def link hexlinkStart      Number
hi def link hexlinkBadByte    Error
hi def link hexlinkByte       Number
hi def link hexlinkReference  Identifier
hi def link hexlinkMetadata   Error
hi def link hexlinkField      Type

let b:current_syntax = "hexlink"
