" Listings for hexlink: *.hexl, and *.hex files that are not Intel HEX
" (whose records begin with ':'), which Vim would take for it.
autocmd BufNewFile,BufRead *.hexl setfiletype hexlink
autocmd BufNewFile,BufRead *.hex if getline(1) !~# '^:' | set filetype=hexlink | endif
