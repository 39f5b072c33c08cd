// The least a client of hexlink-lsp needs: start the server on standard
// input and output for the two languages, and stop it with the editor.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

exports.activate = function (context) {
  const command = vscode.workspace.getConfiguration('hexlink').get('server', 'hexlink-lsp');
  client = new LanguageClient('hexlink', 'hexlink', { command, transport: TransportKind.stdio }, {
    documentSelector: [{ language: 'hexlink' }, { language: 'hexlink-labels' }],
    synchronize: { fileEvents: vscode.workspace.createFileSystemWatcher('**/{hexlink.project,*.hex,*.labels,labels}') },
  });
  client.start();
  context.subscriptions.push({ dispose: () => client.stop() });
};

exports.deactivate = function () {
  return client ? client.stop() : undefined;
};
