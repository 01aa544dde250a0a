// The page's entry module. Each tab defines itself when its module loads; the
// tab bar lists them in the order of these imports.
import './tabs/record.js';
import './tabs/bytes.js';
import './tabs/structure.js';
import './tabs/provenance.js';
import './tabs/schemas.js';
import './tabs/views.js';
import './tabs/export.js';
import {startStudio} from './shell/shell.js';

startStudio();
