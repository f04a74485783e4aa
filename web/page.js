// The page's side of Brevant in the browser (linked in front of emscripten's script as --pre-js): the query's
// options, drops and the file picker into the in-memory file system, the archive's list, the PNG download, and
// window.brevant for tests and links. Nothing is sent anywhere: files are read in the page and stay there.
(function () {
  const query = new URLSearchParams(window.location.search);
  const args = [];
  // Plain loops: emscripten's script optimiser mangles destructuring in a for...of.
  const options = { frame: '--frame', view: '--view', size: '--size' };
  Object.keys(options).forEach(function (name) {
    if (query.has(name)) {
      args.push(options[name], query.get(name));
    }
  });
  const paused = query.get('paused') === '1';
  Module.arguments = args;
  Module.canvas = document.getElementById('canvas');

  const messages = document.getElementById('messages');
  const list = document.getElementById('models');
  const status = document.getElementById('status');
  const saveButton = document.getElementById('save');
  let started = null;
  const runtime = new Promise((resolve) => { Module.onRuntimeInitialized = resolve; });
  let firstDrawn;
  const ready = new Promise((resolve) => { firstDrawn = resolve; });
  const said = [];
  const drawn = [];
  let drops = 0;

  // The in-memory folder of a drop is the page's own: the user knows the files by their names.
  const shown = (text) => text.replace(/\/drop\/\d+\//g, '');

  Module.brevantSay = function (error, text) {
    for (const line of text.split('\n')) {
      if (line === '') continue;
      const lineShown = shown(line);
      said.push(lineShown);
      const row = document.createElement('div');
      row.textContent = lineShown;
      if (error) row.className = 'error';
      messages.appendChild(row);
      while (messages.childNodes.length > 6) messages.removeChild(messages.firstChild);
    }
  };
  Module.print = (text) => Module.brevantSay(0, text);
  Module.printErr = (text) => console.warn(text);

  function statusText() {
    return started ? Module.UTF8ToString(Module._brevantStatus()) : '';
  }

  // The models Tab goes through, the one shown selected: an archive's whole list, or the drop's folder.
  function fillList() {
    const lines = Module.UTF8ToString(Module._brevantModels()).split('\n');
    const here = lines.shift();
    list.textContent = '';
    if (lines.length < 2) return;
    for (const path of lines) {
      const option = document.createElement('option');
      option.value = path;
      option.textContent = shown(path).replace(/^.*\.(pak|pk3)\//i, '');
      option.selected = path.toLowerCase() === here.toLowerCase();
      list.appendChild(option);
    }
  }

  Module.brevantDrawn = function (path) {
    drawn.push({ path: shown(path), at: performance.now() });
    firstDrawn();
    saveButton.disabled = false;
    fillList();
    status.textContent = statusText();
  };

  Module.brevantDownload = function (path) {
    const bytes = FS.readFile(path);
    FS.unlink(path);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    link.download = path.replace(/^.*\//, '');
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  };

  function open(path) {
    const code = Module.ccall('brevantOpen', 'number', ['string', 'number'], [path, paused ? 1 : 0]);
    if (code === 0) started = true;
    Module.canvas.focus();
    return code;
  }

  // The file a drop opens: a model (tris.md2 first, as a game names a player's body), else an archive, else the
  // first file (a skin for the model shown).
  function chooseOpened(names) {
    const lower = names.map((name) => name.toLowerCase());
    const pick = (test) => lower.findIndex(test);
    let index = pick((name) => name === 'tris.md2');
    if (index < 0) index = pick((name) => name.endsWith('.md2'));
    if (index < 0) index = pick((name) => name.endsWith('.pak') || name.endsWith('.pk3'));
    return names[index < 0 ? 0 : index];
  }

  // Every file of one drop goes into one folder, so the skin lookup finds them beside each other.
  async function openFiles(files) {
    if (files.length === 0) return;
    await runtime;
    const folder = '/drop/' + (++drops);
    FS.mkdirTree(folder);
    const names = [];
    for (const file of files) {
      const name = file.name.replace(/[\/\\]/g, '_');
      FS.writeFile(folder + '/' + name, new Uint8Array(await file.arrayBuffer()));
      names.push(name);
    }
    open(folder + '/' + chooseOpened(names));
  }

  const drop = document.getElementById('drop');
  drop.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    openFiles(Array.from(event.dataTransfer.files));
  });
  const picker = document.getElementById('picker');
  picker.addEventListener('change', () => {
    openFiles(Array.from(picker.files));
    picker.value = '';
  });
  list.addEventListener('change', () => {
    if (list.value) open(list.value);
  });
  saveButton.addEventListener('click', () => Module._brevantPress && Module.ccall('brevantPress', null, ['string'], ['F12']));
  setInterval(() => {
    if (started) status.textContent = statusText();
  }, 250);

  window.brevant = {
    // Resolved once a model has been drawn.
    ready,
    // The status line's text, as the canvas shows it.
    get status() { return statusText(); },
    // Every line said to the user: faults and warnings as the command line words them.
    get messages() { return said.slice(); },
    // Each model drawn for the first time, with performance.now() then: {path, at}.
    get drawn() { return drawn.slice(); },
    // The models the list shows (an archive's or the drop's folder), as paths inside the page.
    get models() { return Array.from(list.options).map((option) => option.textContent); },
    // Opens files as a drop does: File objects or { name, bytes } records.
    open: (files) => openFiles(files.map((file) => file instanceof File ? file : new File([file.bytes], file.name))),
  };
})();
