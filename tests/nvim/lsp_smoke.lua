-- A real editor through its own client: headless neovim opens a listing
-- with a fault, and reads the diagnostic and a definition from hexlink-lsp
-- with its built-in client (vim.lsp, as in neovim 0.7). Run by CTest:
--   HEXLINK_LSP=path/to/hexlink-lsp nvim --headless -u NONE -i NONE -n \
--     -c 'luafile tests/nvim/lsp_smoke.lua'
-- Exits 0 when both are as expected, 1 with the reason on standard error
-- otherwise; a watchdog ends it after 40 seconds, so it never hangs.

local function finish(problem)
  if problem then
    io.stderr:write("lsp_smoke: " .. problem .. "\n")
    vim.cmd("cquit 1")
  else
    io.stdout:write("lsp_smoke: the diagnostic and the definition read\n")
    vim.cmd("qall!")
  end
end

vim.defer_fn(function() finish("timed out") end, 40000)

local function run()
  local binary = os.getenv("HEXLINK_LSP")
  if not binary or binary == "" then return "HEXLINK_LSP names no server" end
  local dir = vim.fn.tempname()
  vim.fn.mkdir(dir, "p")
  local path = dir .. "/boot.hex"
  local file = assert(io.open(path, "w"))
  file:write("start:\n  e8 prnt/disp16\n  eb fe\nprint:\n  c3\n  e8 print/disp16\n")
  file:close()

  vim.cmd("edit " .. vim.fn.fnameescape(path))
  local buf = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({ name = "hexlink", cmd = { binary }, root_dir = dir })
  if not id then return "the client did not start" end
  vim.lsp.buf_attach_client(buf, id)

  -- The fault's diagnostic, on the word.
  if not vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 50) then
    return "no diagnostic was published"
  end
  local d = vim.diagnostic.get(buf)[1]
  if d.lnum ~= 1 or d.col ~= 5 or d.end_col ~= 16 then
    return string.format("the diagnostic stands at %d:%d-%d, not 1:5-16", d.lnum, d.col, d.end_col)
  end
  if d.severity ~= vim.diagnostic.severity.ERROR then return "the diagnostic is not an error" end
  if not d.message:find("did you mean 'print'", 1, true) then
    return "the message is: " .. d.message
  end

  -- The definition of 'print', from its reference on line 5.
  local params = { textDocument = { uri = vim.uri_from_bufnr(buf) },
                   position = { line = 5, character = 7 } }
  local answers = vim.lsp.buf_request_sync(buf, "textDocument/definition", params, 10000)
  local answer = answers and answers[id]
  if not answer or answer.err or not answer.result then
    return "no definition: " .. vim.inspect(answer)
  end
  local location = answer.result[1] or answer.result
  if location.uri ~= vim.uri_from_bufnr(buf) or location.range.start.line ~= 3
      or location.range.start.character ~= 0 then
    return "the definition is at " .. vim.inspect(location)
  end

  vim.lsp.stop_client(id)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(id) == nil end, 50)
  vim.fn.delete(dir, "rf")
  return nil
end

local ok, problem = pcall(run)
if not ok then finish("failed: " .. tostring(problem)) else finish(problem) end
