<?php
// Installs a fresh WordPress without a web server: php install.php <docroot> <out.json>.
// Writes the application passwords of an Administrator and a Subscriber.
define('WP_INSTALLING', true);
$_SERVER['HTTP_HOST'] = '127.0.0.1';
$_SERVER['REQUEST_METHOD'] = 'GET';
$_SERVER['REQUEST_URI'] = '/';
require $argv[1] . '/wp-load.php';
require_once ABSPATH . 'wp-admin/includes/upgrade.php';
add_filter('pre_wp_mail', '__return_true');

$installed = wp_install('Test blog', 'admin', 'admin@example.test', false, '',
                        wp_generate_password(24, false));
global $wp_rewrite;
$wp_rewrite->set_permalink_structure('/%postname%/');
$wp_rewrite->flush_rules(true);
wp_update_user(['ID' => $installed['user_id'], 'display_name' => 'Ada Admin']);
$reader = wp_insert_user(['user_login' => 'reader', 'user_email' => 'reader@example.test',
                          'user_pass' => wp_generate_password(24, false), 'role' => 'subscriber']);
if (is_wp_error($reader)) { fwrite(STDERR, $reader->get_error_message()); exit(1); }

$admin = WP_Application_Passwords::create_new_application_password($installed['user_id'], ['name' => 'tests']);
$subscriber = WP_Application_Passwords::create_new_application_password($reader, ['name' => 'tests']);
if (is_wp_error($admin) || is_wp_error($subscriber)) { fwrite(STDERR, 'no application password'); exit(1); }
file_put_contents($argv[2], json_encode(['admin' => $admin[0], 'subscriber' => $subscriber[0]]));
